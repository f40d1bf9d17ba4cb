#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"
#include "link/byte_stream.h"

namespace tessarin::link {

// A child program whose standard input and output are pipes to us and whose
// standard error is discarded; working directory and environment are ours.
// Destroying it terminates the program and waits for it, so it leaves no
// process behind.
class ChildProcess {
 public:
  // Starts argv[0], looked up on the executable search path. A failure carries
  // the operating system's text.
  static Result<ChildProcess> spawn(std::span<const std::string> argv);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The pipe ends, each handed out once (null afterwards). Dropping the input
  // closes the child's standard input.
  std::unique_ptr<ByteSink> take_input();
  std::unique_ptr<ByteSource> take_output();
  // As above, but while the deadline is set a read or write waits for the
  // child only until it has passed, then fails with "timed out". The deadline
  // must outlive the stream.
  std::unique_ptr<ByteSink> take_input(const Deadline& deadline);
  std::unique_ptr<ByteSource> take_output(const Deadline& deadline);

  // Ends the program at once; one that has exited already counts as ended.
  // Safe while another thread is blocked on the pipes: they then report the
  // end of the stream or a broken pipe.
  void terminate() noexcept;
  // Waits, without a time limit, until the program has exited and reaps it.
  void wait() noexcept;
  // Waits at most `limit` for the program to end by itself and reaps it; says
  // how it ended ("exit status 3", "signal 9 (Killed)"), or nothing while it
  // still runs.
  std::optional<std::string> ended_within(std::chrono::milliseconds limit);

 private:
  struct Native;  // the platform's process record and pipe ends
  explicit ChildProcess(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

}  // namespace tessarin::link
