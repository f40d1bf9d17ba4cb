#pragma once

#include "link/byte_stream.h"

namespace tessarin::link {

// Owns a file descriptor and closes it once.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// The text of a read or write that gave up at its deadline.
inline constexpr const char* deadline_passed_text = "timed out";

// Reads a pipe or socket, retrying interrupted reads. Bound to a deadline, the
// descriptor is made non-blocking and a read waits only while the deadline,
// when set, has not passed.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(FileDescriptor fd) : fd_(std::move(fd)) {}
  FdSource(FileDescriptor fd, const Deadline& deadline);
  Result<std::size_t> read_some(std::span<char> into) override;

 private:
  FileDescriptor fd_;
  const Deadline* deadline_ = nullptr;
};

// Writes a pipe or socket, continuing after partial and interrupted writes. A
// write that accepts no bytes fails with "failed to write whole buffer". Bound
// to a deadline, as FdSource.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(FileDescriptor fd) : fd_(std::move(fd)) {}
  FdSink(FileDescriptor fd, const Deadline& deadline);
  Result<void> write_all(std::span<const char> bytes) override;
  void close() noexcept { fd_.reset(); }

 private:
  FileDescriptor fd_;
  const Deadline* deadline_ = nullptr;
};

// A pipe whose ends are close-on-exec.
struct Pipe {
  FileDescriptor read_end;
  FileDescriptor write_end;
};
Result<Pipe> make_pipe();

}  // namespace tessarin::link
