#include "helper/diagnostics.h"

#include <cstdio>

namespace tessarin::helper {

void diagnose(std::string_view text) {
  std::fprintf(stderr, "gui-session: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace tessarin::helper
