#include "link/endpoint.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>


namespace tessarin::link {

namespace {

// The member as a string, read in place so that a secret is not copied; a
// missing or mistyped member throws the JSON reader's own exception.
const std::string& string_member(const nlohmann::json& object, const char* key) {
  const nlohmann::json& member = object.at(key);
  if (!member.is_string()) static_cast<void>(member.get<std::string>());
  return member.get_ref<const std::string&>();
}

Result<std::uint16_t> port_member(const nlohmann::json& object) {
  const nlohmann::json& member = object.at("port");
  constexpr auto max_port = std::numeric_limits<std::uint16_t>::max();
  if (member.is_number_unsigned()) {
    const auto port = member.get<std::uint64_t>();
    if (port <= max_port) return static_cast<std::uint16_t>(port);
  } else if (member.is_number_integer()) {
    const auto port = member.get<std::int64_t>();
    if (port >= 0 && port <= max_port) return static_cast<std::uint16_t>(port);
  } else if (!member.is_number()) {
    // The reader's own type error; its numeric conversion would take a boolean.
    throw nlohmann::json::type_error::create(
        302, "type must be number, but is " + std::string(member.type_name()), &member);
  }
  return fail("port must be an integer from 0 to 65535");
}

}  // namespace

Result<Endpoint> endpoint_from_json(const nlohmann::json& value) {
  try {
    Endpoint endpoint;
    endpoint.host = string_member(value, "host");
    auto port = port_member(value);
    if (!port) return fail(std::move(port.error()));
    endpoint.port = *port;
    endpoint.username = string_member(value, "username");
    endpoint.fingerprint = string_member(value, "fingerprint");
    endpoint.password = SecretString(string_member(value, "password"));
    endpoint.key_path = string_member(value, "key_path");
    return endpoint;
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

namespace {

// The reader's name for a type, as in its messages.
std::string type_name(json::Value value) {
  switch (value.kind()) {
    case json::Kind::array: return "array";
    case json::Kind::object: return "object";
    case json::Kind::string: return "string";
    case json::Kind::boolean: return "boolean";
    case json::Kind::null: return "null";
    default: return "number";
  }
}

std::string missing(const char* key) {
  return std::string("[json.exception.out_of_range.403] key '") + key + "' not found";
}

std::string must_be(const char* type, json::Value value) {
  return std::string("[json.exception.type_error.302] type must be ") + type + ", but is " +
         type_name(value);
}

Result<std::string_view> string_element(json::Value object, const char* key) {
  const auto member = object.find(key);
  if (!member) return fail(missing(key));
  if (!member->is(json::Kind::string)) return fail(must_be("string", *member));
  return member->text();
}

Result<std::uint16_t> port_element(json::Value object) {
  const auto member = object.find("port");
  if (!member) return fail(missing("port"));
  if (!member->is(json::Kind::number)) return fail(must_be("number", *member));
  if (auto port = port_number(*member)) return *port;
  return fail("port must be an integer from 0 to 65535");
}

}  // namespace

std::optional<std::uint16_t> port_number(json::Value value) {
  if (!value.is(json::Kind::number)) return std::nullopt;
  const std::string_view text = value.text();
  if (text.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < 0 ||
      number > std::numeric_limits<std::uint16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(number);
}

Result<Endpoint> endpoint_from_value(json::Value value) {
  if (!value.is(json::Kind::object)) {
    return fail("[json.exception.type_error.304] cannot use at() with " + type_name(value));
  }
  Endpoint endpoint;
  auto host = string_element(value, "host");
  if (!host) return fail(std::move(host.error()));
  endpoint.host = *host;
  auto port = port_element(value);
  if (!port) return fail(std::move(port.error()));
  endpoint.port = *port;
  for (auto [key, field] : {std::pair{"username", &endpoint.username},
                            std::pair{"fingerprint", &endpoint.fingerprint}}) {
    auto text = string_element(value, key);
    if (!text) return fail(std::move(text.error()));
    *field = *text;
  }
  auto password = string_element(value, "password");
  if (!password) return fail(std::move(password.error()));
  endpoint.password = SecretString(*password);
  auto key_path = string_element(value, "key_path");
  if (!key_path) return fail(std::move(key_path.error()));
  endpoint.key_path = *key_path;
  return endpoint;
}

}  // namespace tessarin::link
