#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/secret_string.h"

namespace tessarin::link {

// An SSH target as the document sends it. The password (or the key's
// passphrase) is wiped over its whole capacity when the endpoint is discarded.
struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string fingerprint;  // "SHA256:" and 43 Base64 characters, compared byte for byte
  SecretString password;
  std::string key_path;  // empty selects password authentication
};

// All six members are required; a missing or mistyped member gives the JSON
// reader's message.
Result<Endpoint> endpoint_from_json(const nlohmann::json& value);

// Reads the arguments text of `connect`, an object with the member
// `endpoint`, with the same rules and messages. No heap block that held the
// password is released unwiped: the text is copied into wiping storage and
// the parser's string buffer is zeroed before it goes. A failure is the text
// that follows the command's name: "arguments must be a JSON object",
// "missing argument endpoint" or "argument endpoint: " and the reader's
// message.
Result<Endpoint> endpoint_from_arguments(std::string_view arguments_json);

}  // namespace tessarin::link
