#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/result.h"
#include "host/controller/mapping.h"
#include "host/controller/source.h"

namespace tessarin::controller {

inline constexpr const char* unknown_mode_text = "Unknown controller mode";
inline constexpr const char* worker_stopped_text = "Controller worker stopped";
inline constexpr const char* read_timed_out_text = "Controller read timed out";

// How long a caller waits for the worker's answer.
inline constexpr std::chrono::milliseconds answer_wait{1000};

// A device search happens at most this often while no device is open.
inline constexpr std::chrono::milliseconds search_interval{2000};

// The one thread that owns every controller read and all device state.
// Requests are served one at a time in arrival order; each caller waits on its
// own one-answer channel, so a caller that gave up never blocks the worker.
class ControllerWorker {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using SourceFactory = std::move_only_function<std::unique_ptr<ControllerSource>()>;

  // The source is made on the worker's thread, which then owns it alone. A
  // factory that throws or gives nothing is called again at the next device
  // search, and so is it after the source it made threw.
  explicit ControllerWorker(
      SourceFactory make_source, Clock now = [] { return std::chrono::steady_clock::now(); });
  // Closes the request channel; the worker answers what is queued, releases
  // its device and source, and ends.
  ~ControllerWorker();
  ControllerWorker(const ControllerWorker&) = delete;
  ControllerWorker& operator=(const ControllerWorker&) = delete;

  // Hands one request to the worker and waits at most `answer_wait`.
  Result<ControllerState> read(Mode mode);

  // Requests queued behind the one being served.
  std::size_t waiting() const;

  struct Channel;  // shared with the worker thread

 private:
  std::shared_ptr<Channel> channel_;
  std::thread thread_;
};

// The command's body against one worker: the mode check, then the read,
// answered as the controller state object in JSON.
Result<std::string> controller_state(ControllerWorker& worker, std::string_view mode);

// The same against the process's own worker over the platform's controllers,
// which starts on the first call with a valid mode and lives until the
// process ends.
Result<std::string> controller_state(std::string_view mode);

}  // namespace tessarin::controller
