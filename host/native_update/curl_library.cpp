#include "host/native_update/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace tessarin::native_update {

namespace {

// The library's file name on this platform: version 4 is its only ABI.
constexpr const char* curl_file = "libcurl.so.4";
constexpr const char* cannot_start = "the HTTPS client cannot start";

template <class Function>
bool find(void* library, const char* name, Function& out) {
  out = reinterpret_cast<Function>(::dlsym(library, name));
  return out != nullptr;
}

Result<const CurlLibrary*> load() {
  // Kept for the life of the process, as a linked library would be.
  void* library = ::dlopen(curl_file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    return fail(std::string(cannot_start) + ": " + (why != nullptr ? why : curl_file));
  }
  static CurlLibrary curl{};
  const auto global_init =
      reinterpret_cast<decltype(&::curl_global_init)>(::dlsym(library, "curl_global_init"));
  const bool found =
      global_init != nullptr && find(library, "curl_easy_init", curl.easy_init) &&
      find(library, "curl_easy_setopt", curl.easy_setopt) &&
      find(library, "curl_easy_getinfo", curl.easy_getinfo) &&
      find(library, "curl_easy_perform", curl.easy_perform) &&
      find(library, "curl_easy_cleanup", curl.easy_cleanup) &&
      find(library, "curl_easy_strerror", curl.easy_strerror) &&
      find(library, "curl_url", curl.url) && find(library, "curl_url_set", curl.url_set) &&
      find(library, "curl_url_get", curl.url_get) &&
      find(library, "curl_url_cleanup", curl.url_cleanup) && find(library, "curl_free", curl.free);
  if (!found) return fail(std::string(cannot_start) + ": " + curl_file + " is too old");
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail(cannot_start);
  return &curl;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static std::once_flag once;
  static Result<const CurlLibrary*> loaded = fail(cannot_start);
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace tessarin::native_update
