#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/result.h"

namespace tessarin::native_update {

// What the update needs of the operating system. Tests observe these calls
// instead of letting the program end.
class Platform {
 public:
  virtual ~Platform() = default;

  // The running executable's full path, or the operating system's text.
  virtual Result<std::filesystem::path> executable_path() = 0;

  // Starts the installer on its own, without waiting for it; it must outlive
  // this program. A failure carries the operating system's text.
  virtual Result<void> start_installer(const std::filesystem::path& program,
                                       std::span<const std::string> args) = 0;

  // Ends the program with exit code 0 while the installer runs. The system's
  // platform never returns; a test's may.
  virtual void end_program() = 0;

  // Replaces the program with a fresh start of its executable; returns only
  // when that fails, with the reason.
  virtual std::string restart() = 0;
};

// The platform of the system the program runs on.
std::shared_ptr<Platform> system_platform();

}  // namespace tessarin::native_update
