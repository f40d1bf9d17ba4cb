#include <sys/resource.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "host/shell/thread_priority.h"

namespace tessarin::shell {

int lower_thread_priority(std::string_view prefix, int nice) {
  // Linux lists a process's threads, each with its name, under /proc/self/task;
  // a thread's id is a process id to the priority calls.
  // Threads come and go meanwhile: nothing here throws, a thread gone is skipped.
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/self/task", error);
  int changed = 0;
  for (; !error && tasks != std::filesystem::directory_iterator(); tasks.increment(error)) {
    const std::filesystem::path& task = tasks->path();
    std::ifstream comm(task / "comm");
    std::string name;
    if (!std::getline(comm, name) || !name.starts_with(prefix)) continue;
    id_t thread = 0;
    const std::string id = task.filename().string();
    if (std::from_chars(id.data(), id.data() + id.size(), thread).ec != std::errc()) continue;
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current != 0 || errno != 0) continue;
    if (setpriority(PRIO_PROCESS, thread, nice) == 0) ++changed;
  }
  return changed;
}

}  // namespace tessarin::shell
