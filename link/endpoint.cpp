#include "link/endpoint.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <simdjson.h>

#include "core/json_text.h"
#include "core/wipe.h"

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
std::string type_name(simdjson::dom::element element) {
  switch (element.type()) {
    case simdjson::dom::element_type::ARRAY: return "array";
    case simdjson::dom::element_type::OBJECT: return "object";
    case simdjson::dom::element_type::STRING: return "string";
    case simdjson::dom::element_type::BOOL: return "boolean";
    case simdjson::dom::element_type::NULL_VALUE: return "null";
    default: return "number";
  }
}

std::string missing(const char* key) {
  return std::string("[json.exception.out_of_range.403] key '") + key + "' not found";
}

std::string must_be(const char* type, simdjson::dom::element element) {
  return std::string("[json.exception.type_error.302] type must be ") + type + ", but is " +
         type_name(element);
}

Result<std::string_view> string_element(simdjson::dom::object object, const char* key) {
  simdjson::dom::element member;
  if (object[key].get(member) != simdjson::SUCCESS) return fail(missing(key));
  std::string_view text;
  if (member.get_string().get(text) != simdjson::SUCCESS) return fail(must_be("string", member));
  return text;
}

Result<std::uint16_t> port_element(simdjson::dom::object object) {
  simdjson::dom::element member;
  if (object["port"].get(member) != simdjson::SUCCESS) return fail(missing("port"));
  constexpr auto max_port = std::numeric_limits<std::uint16_t>::max();
  std::uint64_t unsigned_port = 0;
  std::int64_t signed_port = 0;
  if (member.get_uint64().get(unsigned_port) == simdjson::SUCCESS) {
    if (unsigned_port <= max_port) return static_cast<std::uint16_t>(unsigned_port);
  } else if (member.get_int64().get(signed_port) == simdjson::SUCCESS) {
    if (signed_port >= 0 && signed_port <= max_port) return static_cast<std::uint16_t>(signed_port);
  } else if (!member.is_number()) {
    return fail(must_be("number", member));
  }
  return fail("port must be an integer from 0 to 65535");
}

Result<Endpoint> endpoint_from_element(simdjson::dom::element value) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) {
    return fail("[json.exception.type_error.304] cannot use at() with " + type_name(value));
  }
  Endpoint endpoint;
  auto host = string_element(object, "host");
  if (!host) return fail(std::move(host.error()));
  endpoint.host = *host;
  auto port = port_element(object);
  if (!port) return fail(std::move(port.error()));
  endpoint.port = *port;
  for (auto [key, field] : {std::pair{"username", &endpoint.username},
                            std::pair{"fingerprint", &endpoint.fingerprint}}) {
    auto text = string_element(object, key);
    if (!text) return fail(std::move(text.error()));
    *field = *text;
  }
  auto password = string_element(object, "password");
  if (!password) return fail(std::move(password.error()));
  endpoint.password = SecretString(*password);
  auto key_path = string_element(object, "key_path");
  if (!key_path) return fail(std::move(key_path.error()));
  endpoint.key_path = *key_path;
  return endpoint;
}

// A parse of text that holds a secret. Its padded copy lives in wiping
// storage; the parser's string buffer, where unescaped strings land, is
// zeroed before the parser releases it. The tape and the structural indexes
// hold positions and numbers, no text.
class SecretParse {
 public:
  explicit SecretParse(std::string_view text)
      : padded_(text.size() + simdjson::SIMDJSON_PADDING, '\0') {
    std::copy(text.begin(), text.end(), padded_.begin());
    size_ = text.size();
  }
  ~SecretParse() {
    // The parser sizes its string buffer from its capacity this way.
    const std::size_t capacity = parser_.doc.capacity();
    if (capacity != 0 && parser_.doc.string_buf) {
      constexpr std::size_t block = 64;
      const std::size_t string_capacity =
          (5 * capacity / 3 + simdjson::SIMDJSON_PADDING + block - 1) / block * block;
      wipe_bytes(parser_.doc.string_buf.get(), string_capacity);
    }
  }
  SecretParse(const SecretParse&) = delete;
  SecretParse& operator=(const SecretParse&) = delete;

  // The root, when the text is one JSON value nested no deeper than the
  // bridge's limit allows for arguments.
  bool parse(simdjson::dom::element& root) {
    // Sized once here, so the parse never reallocates a buffer that held text.
    if (parser_.allocate(std::max<std::size_t>(size_, 1), max_json_depth + 2) !=
        simdjson::SUCCESS) {
      return false;
    }
    return parser_.parse(padded_.data(), size_, false).get(root) == simdjson::SUCCESS;
  }

 private:
  std::vector<char, WipingAllocator<char>> padded_;
  std::size_t size_ = 0;
  simdjson::dom::parser parser_;
};

}  // namespace

Result<Endpoint> endpoint_from_arguments(std::string_view arguments_json) {
  SecretParse parse(arguments_json);
  simdjson::dom::element root;
  simdjson::dom::object arguments;
  // No arguments at all (null) are an empty object.
  const bool parsed = parse.parse(root);
  if (parsed && root.is_null()) return fail("missing argument endpoint");
  if (!parsed || root.get_object().get(arguments) != simdjson::SUCCESS) {
    return fail("arguments must be a JSON object");
  }
  simdjson::dom::element value;
  if (arguments["endpoint"].get(value) != simdjson::SUCCESS) return fail("missing argument endpoint");
  auto endpoint = endpoint_from_element(value);
  if (!endpoint) return fail("argument endpoint: " + endpoint.error());
  return endpoint;
}

}  // namespace tessarin::link
