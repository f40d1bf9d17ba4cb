/*
 * Opens libcurl at run time and hands out one process-wide table of its functions. The first call
 * of curl_library() runs load(), and the pointer or the error that comes back is stored; later
 * calls return a copy of that result, so a load that failed is not tried again.
 */
#include "host/native_update/curl_library.h"

#include <mutex>
#include <string>

#include "core/shared_library.h"

namespace tessarin::native_update {

namespace {

// The library's file name on this platform: version 4 is its only ABI.
constexpr const char* curl_file = "libcurl.so.4";
constexpr const char* cannot_start = "the HTTPS client cannot start";

Result<const CurlLibrary*> load() {
  auto library = SharedLibrary::open(curl_file);
  if (!library) return fail(std::string(cannot_start) + ": " + library.error());
  // Static, because the pointer returned below outlives this call.
  static CurlLibrary curl{};
  decltype(&::curl_global_init) global_init = nullptr;
  // The chain stops at the first name that is not found, and the table is then not handed out, so
  // users can call its pointers without null checks.
  const bool found =
      library->find("curl_global_init", global_init) &&
      library->find("curl_easy_init", curl.easy_init) &&
      library->find("curl_easy_setopt", curl.easy_setopt) &&
      library->find("curl_easy_getinfo", curl.easy_getinfo) &&
      library->find("curl_easy_perform", curl.easy_perform) &&
      library->find("curl_easy_cleanup", curl.easy_cleanup) &&
      library->find("curl_easy_strerror", curl.easy_strerror) &&
      library->find("curl_url", curl.url) && library->find("curl_url_set", curl.url_set) &&
      library->find("curl_url_get", curl.url_get) &&
      library->find("curl_url_cleanup", curl.url_cleanup) && library->find("curl_free", curl.free);
  if (!found) return fail(std::string(cannot_start) + ": " + curl_file + " is too old");
  // Must succeed before the first easy_init; call_once keeps a second thread from running it at
  // the same time.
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
