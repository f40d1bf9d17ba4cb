#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.h"

namespace tessarin::native_update {

// Writes the verified installer as an executable file named `name` in a new
// directory that only this user can enter, under the system's temporary
// folder. Nothing is left behind on failure.
Result<std::filesystem::path> write_installer(std::span<const std::byte> bytes,
                                              std::string_view name);

}  // namespace tessarin::native_update
