#include "link/link.h"

#include <exception>
#include <new>
#include <utility>

#include "link/ssh_session.h"

namespace tessarin::link {

namespace {

constexpr const char* lock_failed = "Connection lock failed";
constexpr const char* not_connected = "Not connected";

// Runs a command body. An unexpected failure becomes the command's error
// text; if it unwound through the slot's guard, the lock is already marked
// failed.
template <class Body>
auto guarded(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& failure) {
    return fail(failure.what());
  } catch (...) {
    return fail("Unexpected internal failure");
  }
}

// A new link answers its first "snapshot" before it replaces the installed
// one, so a failing new link never costs a working one, and the slow part runs
// without the lock.
Result<StartedLink> with_snapshot(Link link) {
  const nlohmann::json snapshot_request = {{"op", "snapshot"}};
  auto snapshot = link.request(snapshot_request);
  if (!snapshot) return fail(std::move(snapshot.error()));
  return StartedLink{std::move(link), std::move(*snapshot)};
}

Result<JsonText> install(LinkSlot& slot, StartedLink started) {
  auto guard = slot.lock();
  if (!guard) return fail(std::move(guard.error()));
  auto& installed = **guard;
  installed.reset();  // released under the lock: no exchange can be running on it
  installed.emplace(std::move(started.link));
  return std::move(started.snapshot);
}

Result<JsonText> install_after_snapshot(LinkSlot& slot, Link link) {
  auto started = with_snapshot(std::move(link));
  if (!started) return fail(std::move(started.error()));
  return install(slot, std::move(*started));
}

Result<StartedLink> start_existing_client() {
  auto client = spawn_existing_client();
  if (!client) return fail(std::move(client.error()));
  return with_snapshot(Link(std::move(*client)));
}

}  // namespace

Result<JsonText> Link::request(const nlohmann::json& value, const ProgressObserver& progress) {
  return encode_and_exchange(value, progress);
}

Result<JsonText> Link::request(const json::Value& value, const ProgressObserver& progress) {
  return encode_and_exchange(value, progress);
}

template <class Value>
Result<JsonText> Link::encode_and_exchange(const Value& value, const ProgressObserver& progress) {
  // Memory running out is an answer like any other: it must not unwind
  // through the link lock and leave it failed for good. The reader keeps
  // count of a response it could not hold.
  auto line = [&]() -> Result<RequestLine> {
    try {
      return encode_request(value);
    } catch (const std::bad_alloc&) {
      return fail(errors::request_out_of_memory);
    }
  }();
  if (!line) return fail(std::move(line.error()));
  try {
    return std::visit([&](auto& transport) { return transport->exchange(*line, progress); },
                      transport_);
  } catch (const std::bad_alloc&) {
    return fail(errors::out_of_memory);
  }
}

std::shared_ptr<LinkSlot> make_link_slot() {
  return std::make_shared<LinkSlot>(std::nullopt, lock_failed);
}

bool EarlyLink::begin() {
  std::lock_guard lock(mutex_);
  if (stage_ != Stage::idle) return false;
  stage_ = Stage::running;
  return true;
}

void EarlyLink::run() {
  {
    std::lock_guard lock(mutex_);
    if (stage_ != Stage::running) return;  // dropped before it could start
  }
  auto started = guarded([] { return start_existing_client(); });
  std::unique_lock lock(mutex_);
  if (stage_ != Stage::running) {
    lock.unlock();
    return;  // dropped meanwhile: `started` closes its client here
  }
  outcome_.emplace(std::move(started));
  stage_ = Stage::ready;
  changed_.notify_all();
}

std::optional<Result<StartedLink>> EarlyLink::take() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stage_ != Stage::running; });
  if (stage_ != Stage::ready) return std::nullopt;
  stage_ = Stage::gone;
  return std::exchange(outcome_, std::nullopt);
}

void EarlyLink::drop() {
  std::optional<Result<StartedLink>> unwanted;
  {
    std::lock_guard lock(mutex_);
    unwanted = std::exchange(outcome_, std::nullopt);
    stage_ = Stage::gone;
    changed_.notify_all();
  }
  // `unwanted` closes its client here, outside the lock.
}

namespace commands {

Result<std::string> probe(const std::string& host, std::uint16_t port) {
  return guarded([&]() -> Result<std::string> {
    auto opened = open_session(host, port);
    if (!opened) return fail(std::move(opened.error()));
    opened->session.reset();  // closes the connection; nothing was authenticated
    return std::move(opened->fingerprint);
  });
}

Result<JsonText> connect(LinkSlot& slot, Endpoint endpoint, EarlyLink* early) {
  return guarded([&]() -> Result<JsonText> {
    if (early != nullptr) early->drop();
    auto session = connect_endpoint(std::move(endpoint));
    if (!session) return fail(std::move(session.error()));
    return install_after_snapshot(slot, Link(std::move(*session)));
  });
}

Result<JsonText> auto_connect(LinkSlot& slot, EarlyLink* early) {
  return guarded([&]() -> Result<JsonText> {
    // The early attempt is this same connection made sooner: its failure is
    // the answer as well.
    auto started = early != nullptr ? early->take() : std::nullopt;
    if (!started) started = start_existing_client();
    if (!*started) return fail(std::move(started->error()));
    return install(slot, std::move(**started));
  });
}

template <class Value>
Result<JsonText> request_installed(LinkSlot& slot, const Value& value) {
  return guarded([&]() -> Result<JsonText> {
    auto guard = slot.lock();
    if (!guard) return fail(std::move(guard.error()));
    auto& installed = **guard;
    if (!installed) return fail(not_connected);
    return installed->request(value);  // a failure leaves the link installed
  });
}

Result<JsonText> request(LinkSlot& slot, const nlohmann::json& value) {
  return request_installed(slot, value);
}

Result<JsonText> request(LinkSlot& slot, const json::Value& value) {
  return request_installed(slot, value);
}

Result<JsonText> disconnect(LinkSlot& slot, EarlyLink* early) {
  return guarded([&]() -> Result<JsonText> {
    if (early != nullptr) early->drop();
    auto guard = slot.lock();
    if (!guard) return fail(std::move(guard.error()));
    (**guard).reset();  // released while the lock is still held
    return JsonText();
  });
}

}  // namespace commands

}  // namespace tessarin::link
