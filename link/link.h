#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/failable_lock.h"
#include "core/result.h"
#include "link/bridge.h"
#include "link/endpoint.h"
#include "link/existing_client.h"
#include "link/in_process.h"

namespace tessarin::link {

// The connection to one running session helper, through either transport.
class Link {
 public:
  explicit Link(std::unique_ptr<ExistingClientLink> client) : transport_(std::move(client)) {}
  explicit Link(std::unique_ptr<InProcessLink> session) : transport_(std::move(session)) {}

  // encode_request, then the transport's exchange. The caller holds the link
  // lock, unless the link is not installed yet.
  Result<JsonText> request(const nlohmann::json& value, const ProgressObserver& progress = {});
  Result<JsonText> request(const json::Value& value, const ProgressObserver& progress = {});

 private:
  template <class Value>
  Result<JsonText> encode_and_exchange(const Value& value, const ProgressObserver& progress);

  std::variant<std::unique_ptr<ExistingClientLink>, std::unique_ptr<InProcessLink>> transport_;
};

// The program's one optional link behind the link lock.
using LinkSlot = FailableLock<std::optional<Link>>;
std::shared_ptr<LinkSlot> make_link_slot();

// The existing client's link with the answer to its first "snapshot".
struct StartedLink {
  Link link;
  JsonText snapshot;
};

// The program's first connection, started while its page still loads: the
// ssh client and the helper start meanwhile, and the document's first
// auto_connect takes the link (waiting for it while it is on its way)
// instead of starting another. Any other connect or disconnect drops it,
// and so does a second auto_connect that finds it already taken.
class EarlyLink {
 public:
  EarlyLink() = default;
  EarlyLink(const EarlyLink&) = delete;
  EarlyLink& operator=(const EarlyLink&) = delete;

  // Marks the attempt as on its way, before it runs elsewhere; false when
  // one was started already.
  bool begin();
  // Spawns the client and asks for the snapshot, on the calling thread,
  // after begin(). A link nobody wants any more is closed at once.
  void run();
  // The attempt's outcome, once: waits while it runs; nothing when none was
  // begun or it was taken or dropped before.
  std::optional<Result<StartedLink>> take();
  // Nobody will take it: it is closed now, or as soon as it is made. Never waits.
  void drop();

 private:
  enum class Stage { idle, running, ready, gone };
  std::mutex mutex_;
  std::condition_variable changed_;
  Stage stage_ = Stage::idle;
  std::optional<Result<StartedLink>> outcome_;
};

namespace commands {
Result<std::string> probe(const std::string& host, std::uint16_t port);
// Each drops an early link that nobody took (see EarlyLink); auto_connect
// takes it instead, when there is one.
Result<JsonText> connect(LinkSlot& slot, Endpoint endpoint, EarlyLink* early = nullptr);
Result<JsonText> auto_connect(LinkSlot& slot, EarlyLink* early = nullptr);
Result<JsonText> request(LinkSlot& slot, const nlohmann::json& value);
Result<JsonText> request(LinkSlot& slot, const json::Value& value);
Result<JsonText> disconnect(LinkSlot& slot, EarlyLink* early = nullptr);  // null
}  // namespace commands

// A dead ssh client must give an error text, not end the program.
void ignore_sigpipe();

}  // namespace tessarin::link
