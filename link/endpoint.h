#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json_tree.h"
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

// Reads the `endpoint` argument of `connect` with the same rules and
// messages, from the command table's own reader, whose storage is wiped.
Result<Endpoint> endpoint_from_value(json::Value value);

// An integer from 0 to 65535 written without fraction or exponent.
std::optional<std::uint16_t> port_number(json::Value value);

}  // namespace tessarin::link
