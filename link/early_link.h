#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "core/result.h"
#include "link/bridge.h"
#include "link/session_link.h"

namespace tessarin::link {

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

}  // namespace tessarin::link
