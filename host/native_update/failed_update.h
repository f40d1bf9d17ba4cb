#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/failable_lock.h"
#include "core/result.h"

namespace tessarin::native_update {

// When an update's installer fails, it leaves its reason in a small file in
// the user's runtime folder and starts the old program again, which shows the
// reason once.
inline constexpr std::string_view failed_update_file = "tessarin-control-update.status";

// At most this much of the file is read; a longer reason is cut and ends in "…".
inline constexpr std::size_t max_failed_update_bytes = 1024;

// Shown for a file that holds no reason.
inline constexpr std::string_view failed_update_without_reason =
    "The last Tessarin Control update was not installed; its installer left no reason";

// The file's bytes as one line of text to show: line breaks and other
// control characters become spaces, bytes that are not UTF-8 become U+FFFD,
// surrounding spaces go. `cut` says that the file held more than `bytes`.
std::string failed_update_text(std::string_view bytes, bool cut);

// Reads the installer's file in `folder` and removes it: nothing when there
// is none; the text to show when it is a regular file of this user; an error
// text (and the file left as it is) for anything else, such as a symbolic
// link, a pipe or another user's file, which is never followed or read.
Result<std::optional<std::string>> take_failed_update(const std::filesystem::path& folder);

// The same in the user's runtime folder; nothing when the system names none.
Result<std::optional<std::string>> take_failed_update();

// The reason, held until the document takes it; empty when there is none.
using FailedUpdateNotice = FailableLock<std::string>;

}  // namespace tessarin::native_update
