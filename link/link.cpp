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

// The new link answers its first "snapshot" before it replaces the installed
// one, so a failing new link never costs a working one, and the slow part runs
// without the lock.
Result<JsonText> install_after_snapshot(LinkSlot& slot, Link link) {
  const nlohmann::json snapshot_request = {{"op", "snapshot"}};
  auto snapshot = link.request(snapshot_request);
  if (!snapshot) return snapshot;

  auto guard = slot.lock();
  if (!guard) return fail(std::move(guard.error()));
  auto& installed = **guard;
  installed.reset();  // released under the lock: no exchange can be running on it
  installed.emplace(std::move(link));
  return snapshot;
}

}  // namespace

Result<JsonText> Link::request(const nlohmann::json& value, const ProgressObserver& progress) {
  // Memory running out is an answer like any other: it must not unwind
  // through the link lock and leave it failed for good. The reader keeps
  // count of a response it could not hold.
  try {
    auto line = encode_request(value);
    if (!line) return fail(std::move(line.error()));
    return std::visit([&](auto& transport) { return transport->exchange(*line, progress); },
                      transport_);
  } catch (const std::bad_alloc&) {
    return fail(errors::out_of_memory);
  }
}

std::shared_ptr<LinkSlot> make_link_slot() {
  return std::make_shared<LinkSlot>(std::nullopt, lock_failed);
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

Result<JsonText> connect(LinkSlot& slot, Endpoint endpoint) {
  return guarded([&]() -> Result<JsonText> {
    auto session = connect_endpoint(std::move(endpoint));
    if (!session) return fail(std::move(session.error()));
    return install_after_snapshot(slot, Link(std::move(*session)));
  });
}

Result<JsonText> auto_connect(LinkSlot& slot) {
  return guarded([&]() -> Result<JsonText> {
    auto client = spawn_existing_client();
    if (!client) return fail(std::move(client.error()));
    return install_after_snapshot(slot, Link(std::move(*client)));
  });
}

Result<JsonText> request(LinkSlot& slot, const nlohmann::json& value) {
  return guarded([&]() -> Result<JsonText> {
    auto guard = slot.lock();
    if (!guard) return fail(std::move(guard.error()));
    auto& installed = **guard;
    if (!installed) return fail(not_connected);
    return installed->request(value);  // a failure leaves the link installed
  });
}

Result<JsonText> disconnect(LinkSlot& slot) {
  return guarded([&]() -> Result<JsonText> {
    auto guard = slot.lock();
    if (!guard) return fail(std::move(guard.error()));
    (**guard).reset();  // released while the lock is still held
    return JsonText();
  });
}

}  // namespace commands

}  // namespace tessarin::link
