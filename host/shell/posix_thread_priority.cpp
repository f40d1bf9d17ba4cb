#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "host/shell/thread_priority.h"

namespace tessarin::shell {

int lower_thread_priority(std::string_view prefix, int nice) {
  // Linux lists a process's threads, each with its name, under /proc/self/task;
  // a thread's id is a process id to the priority calls.
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/self/task", error);
  if (error) return 0;
  int changed = 0;
  for (const auto& task : tasks) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || !name.starts_with(prefix)) continue;
    const id_t thread = static_cast<id_t>(std::stoul(task.path().filename().string()));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current != 0 || errno != 0) continue;
    if (setpriority(PRIO_PROCESS, thread, nice) == 0) ++changed;
  }
  return changed;
}

}  // namespace tessarin::shell
