#pragma once

#include <string_view>

namespace tessarin::helper {

// Reports a problem that the operator's screen may never show: to standard
// error, which the system ssh client path discards, and to the system log.
void diagnose(std::string_view text);

}  // namespace tessarin::helper
