# Settings fixed when the program is built; they reach the code through one generated header.
set(TESSARIN_SSH_HOST "brask.tessarin.invalid" CACHE STRING "SSH host of the game server")
set(TESSARIN_SSH_ACCOUNT "brask" CACHE STRING "Service account that runs the helper through sudo")
set(TESSARIN_SUDO_ACCOUNT "valdrin" CACHE STRING "Account the helper runs as")
set(TESSARIN_HELPER_PATH "/home/valdrin/Tessarin/tools/gui-session" CACHE STRING "Path of the session helper on the server")
include(${CMAKE_CURRENT_LIST_DIR}/settings_checks.cmake)
set(TESSARIN_APP_VERSION "${PROJECT_VERSION}")
# The minisign public key that installers of native releases must be signed
# with: the Base64 of the whole public key file. Its secret key lives outside
# the repository (tools/release/README.md). It is deliberately not a cache
# value: a reused build folder must not keep an old key after this line
# changes. A cache entry of that name (a -D on the command line, or a folder
# configured before) must hold this very key.
set(tessarin_update_public_key
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjQyOTY1ODE0Njk0Q0RGQQpSV1Q2elpSR2dXVXA5QjFpZ0tvdGV1N0d0RDEyWUgvRnFVN3I4UWhucUtzM0ppUndBTGN2UTViMgo=")
if(DEFINED CACHE{TESSARIN_UPDATE_PUBLIC_KEY})
  if(NOT "$CACHE{TESSARIN_UPDATE_PUBLIC_KEY}" STREQUAL tessarin_update_public_key)
    message(FATAL_ERROR
      "TESSARIN_UPDATE_PUBLIC_KEY in this build folder's cache differs from the key in "
      "cmake/settings.cmake. The update key is not a build option: replace it in "
      "cmake/settings.cmake (tools/release/README.md) and drop the cache entry with "
      "-UTESSARIN_UPDATE_PUBLIC_KEY.")
  endif()
  unset(TESSARIN_UPDATE_PUBLIC_KEY CACHE)
endif()
set(TESSARIN_UPDATE_PUBLIC_KEY "${tessarin_update_public_key}")
# The name a release manifest gives this build's installer under `platforms`.
string(TOLOWER "${CMAKE_SYSTEM_NAME}" TESSARIN_UPDATE_OS)
set(TESSARIN_UPDATE_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
if(TESSARIN_UPDATE_ARCH MATCHES "^(AMD64|amd64|x64)$")
  set(TESSARIN_UPDATE_ARCH "x86_64")
elseif(TESSARIN_UPDATE_ARCH MATCHES "^(arm64|ARM64)$")
  set(TESSARIN_UPDATE_ARCH "aarch64")
endif()
set(TESSARIN_UPDATE_TARGET "${TESSARIN_UPDATE_OS}-${TESSARIN_UPDATE_ARCH}")
# The longest response line the program holds in memory (bytes, line feed
# included); a longer one, such as an oversized UI bundle, is refused.
set(TESSARIN_MAX_RESPONSE_LINE "268435456" CACHE STRING "Longest response line from the helper, in bytes")
if(NOT TESSARIN_MAX_RESPONSE_LINE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "TESSARIN_MAX_RESPONSE_LINE must be a positive number of bytes, not '${TESSARIN_MAX_RESPONSE_LINE}'")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.h.in ${CMAKE_BINARY_DIR}/generated/tessarin/settings.h @ONLY)
add_library(tessarin_settings INTERFACE)
target_include_directories(tessarin_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
