#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "host/native_update/failed_update.h"

namespace tessarin::native_update {

namespace {

std::string os_text(int error) {
  return std::system_category().message(error);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::optional<std::string>> take_failed_update(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / failed_update_file;
  // The runtime folder belongs to the user, but whatever lies there is only
  // read when it is this user's own regular file: a link is not followed and
  // a pipe does not hold the start-up.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    if (error == ELOOP) return fail(path.string() + " is a symbolic link; not read");
    return fail(path.string() + ": " + os_text(error));
  }
  struct stat facts {};
  if (::fstat(file.get(), &facts) != 0) return fail(path.string() + ": " + os_text(errno));
  if (!S_ISREG(facts.st_mode)) return fail(path.string() + " is not a regular file; not read");
  if (facts.st_uid != ::geteuid())
    return fail(path.string() + " belongs to another user; not read");

  // One byte more than is kept tells whether the reason was cut.
  std::string bytes(max_failed_update_bytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(path.string() + ": " + os_text(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  const bool cut = filled > max_failed_update_bytes;
  bytes.resize(cut ? max_failed_update_bytes : filled);
  // Shown once: a removal that fails shows it again at the next start.
  ::unlink(path.c_str());
  return failed_update_text(bytes, cut);
}

Result<std::optional<std::string>> take_failed_update() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative path names no runtime folder.
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  return take_failed_update(runtime);
}

}  // namespace tessarin::native_update
