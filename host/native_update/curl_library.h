#pragma once

#include <curl/curl.h>

#include "core/result.h"

namespace tessarin::native_update {

// libcurl, loaded the first time the program speaks HTTPS or reads a release
// address. Linked to the program, it and the libraries it brings (LDAP, SASL,
// RTMP, GnuTLS and their own) were loaded at every start, some 10 ms of a
// small machine's start-up, for a facility that a run seldom uses.
struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
};

// The library, loaded and set up once for the whole process (from any
// thread), or why it cannot be used: "the HTTPS client cannot start: ...".
Result<const CurlLibrary*> curl_library();

}  // namespace tessarin::native_update
