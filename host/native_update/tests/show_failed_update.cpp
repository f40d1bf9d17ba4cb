// Stands in for the restarted program in the installer's test: reads the
// reason as the program does at start and prints what the document would get.
#include <cstdio>

#include "host/native_update/failed_update.h"

int main() {
  auto reason = tessarin::native_update::take_failed_update();
  if (!reason) {
    std::printf("not read: %s\n", reason.error().c_str());
    return 1;
  }
  if (*reason) std::printf("shown: %s\n", (*reason)->c_str());
  return 0;
}
