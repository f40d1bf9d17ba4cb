#include <dlfcn.h>

#include "core/shared_library.h"

namespace tessarin {

Result<SharedLibrary> SharedLibrary::open(const char* file) {
  // Every symbol bound now, so that a missing one is found here and not at
  // its first call; local, so that its symbols do not stand in for others.
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return fail(why != nullptr ? why : file);
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::address_of(const char* name) const noexcept {
  return ::dlsym(handle_, name);
}

}  // namespace tessarin
