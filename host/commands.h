#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/blocking_pool.h"
#include "host/handoff.h"
#include "host/host_events.h"
#include "host/native_update/failed_update.h"
#include "host/native_update/native_update.h"
#include "host/shell/reply.h"
#include "host/ui_bundle/install.h"
#include "link/link.h"

namespace tessarin::host {

// The state the command bodies share for the life of the process; the
// document never sends it.
struct SharedState {
  std::shared_ptr<link::LinkSlot> link;
  // The first connection, while the page loads (see connect_early).
  std::shared_ptr<link::EarlyLink> early_link;
  std::shared_ptr<BundleSlot> bundles;
  std::shared_ptr<DraftLock> draft;
  // The reason the last update failed, until the document takes it.
  std::shared_ptr<native_update::FailedUpdateNotice> failed_update;
};

// Creates the shared state in its start-up order, each piece empty.
SharedState make_shared_state();

// Where a command's body runs: on the blocking pool, or directly on the
// dispatch path (the window thread) before the call returns to the shell.
enum class RunsOn { pool, dispatch };

// The commands the document can call. Arguments are checked before any body
// runs; every call settles its reply exactly once.
class CommandTable {
 public:
  // `native_update` updates as built in unless given another setup (tests:
  // their own key, trust store and platform).
  CommandTable(SharedState state, std::shared_ptr<HostEvents> events,
               std::shared_ptr<const native_update::NativeUpdateSetup> native_update = nullptr);

  // Called by the shell on the window thread for each call of the document.
  void dispatch(std::string_view name, std::string args_json, shell::Reply reply);

  // Where a command runs; nothing for an unknown name.
  static std::optional<RunsOn> runs_on(std::string_view name);

  // Starts the program's first connection through the existing ssh client
  // on the pool, while the window and its page come up; the document's
  // first auto_connect takes it. Once, from the window thread.
  void connect_early();

  const BlockingPool& pool() const noexcept { return pool_; }

 private:
  SharedState state_;
  std::shared_ptr<HostEvents> events_;
  std::shared_ptr<const native_update::NativeUpdateSetup> native_update_;
  BlockingPool pool_;
};

}  // namespace tessarin::host
