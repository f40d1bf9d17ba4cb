/*
 * Checks a JSON value against a schema and returns the violations as text; an empty list means a
 * match. The public entry starts a recursive walk at the schema root with an empty path. The walk
 * goes down schema and value together, lengthening the path at each member or item and appending
 * to one shared list. Local references resolve from the root, whatever the depth. The session
 * reply's schema is parsed from built-in text on first use and shared from then on.
 */
#include "check/schema_check.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "check/contract_schema.h"

namespace tessarin::check {

namespace {

using nlohmann::json;

// A type name not listed here matches no value, so a misspelt type in the schema shows up as a
// violation, not as a pass.
bool has_type(const json& value, const std::string& name) {
  if (name == "object") return value.is_object();
  if (name == "array") return value.is_array();
  if (name == "string") return value.is_string();
  // JSON Schema counts 2.0 as an integer, as JavaScript does.
  if (name == "integer") {
    // 2.0 passes because truncating leaves it equal; 2.5 becomes 2 and fails.
    return value.is_number_integer() ||
           (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>());
  }
  if (name == "number") return value.is_number();
  if (name == "boolean") return value.is_boolean();
  if (name == "null") return value.is_null();
  return false;
}

// Counts the bytes that do not continue a UTF-8 character (10xxxxxx), so "é", two bytes long,
// counts as one.
std::size_t code_points(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string shown(const json& value) {
  // Bytes that are not UTF-8 are replaced; by default dump would throw on them and the violation
  // would be lost.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() > 80) text = text.substr(0, 77) + "...";
  return text;
}

}  // namespace

std::vector<std::string> SchemaCheck::errors(const json& value) const {
  std::vector<std::string> found;
  validate(root_, value, "", found);
  return found;
}

void SchemaCheck::validate(const json& schema, const json& value, const std::string& at,
                           std::vector<std::string>& found) const {
  static const std::set<std::string> known = {
      "$schema",    "title",    "description",          "$defs", "$ref",     "type",     "enum",
      "properties", "required", "additionalProperties", "items", "minItems", "maxItems", "minimum",
      "maximum",    "minLength"};
  const std::string where = at.empty() ? "/" : at;
  for (const auto& [keyword, ignored] : schema.items()) {
    if (!known.contains(keyword)) found.push_back(where + ": unsupported keyword " + keyword);
  }
  if (const auto ref = schema.find("$ref"); ref != schema.end()) {
    const std::string target = ref->get<std::string>();
    if (!target.starts_with("#")) return found.push_back(where + ": foreign $ref " + target);
    // A pointer such as "#/$defs/page" loses its "#" and is looked up from the root. The target
    // schema then takes over with the same value and path; at() throws when there is no such
    // target.
    return validate(root_.at(json::json_pointer(target.substr(1))), value, at, found);
  }
  if (const auto type = schema.find("type"); type != schema.end()) {
    // A single type name is wrapped in an array so that both forms take one path; matching one of
    // the names is enough.
    const json types = type->is_array() ? *type : json::array({*type});
    const bool matched = std::any_of(types.begin(), types.end(), [&](const json& name) {
      return has_type(value, name.get<std::string>());
    });
    // A wrong type ends the check of this value, so no limits or members are reported on top of
    // it.
    if (!matched) return found.push_back(where + ": " + shown(value) + " is not " + type->dump());
  }
  if (const auto options = schema.find("enum"); options != schema.end()) {
    if (std::find(options->begin(), options->end(), value) == options->end()) {
      found.push_back(where + ": " + shown(value) + " is not one of " + options->dump());
    }
  }
  if (value.is_number()) {
    if (schema.contains("minimum") && value.get<double>() < schema["minimum"].get<double>()) {
      found.push_back(where + ": " + shown(value) + " is below " + schema["minimum"].dump());
    }
    if (schema.contains("maximum") && value.get<double>() > schema["maximum"].get<double>()) {
      found.push_back(where + ": " + shown(value) + " is above " + schema["maximum"].dump());
    }
  }
  if (value.is_string() && schema.contains("minLength") &&
      code_points(value.get<std::string>()) < schema["minLength"].get<std::size_t>()) {
    found.push_back(where + ": the text is shorter than " + schema["minLength"].dump());
  }
  if (value.is_array()) {
    if (schema.contains("minItems") && value.size() < schema["minItems"].get<std::size_t>()) {
      found.push_back(where + ": fewer than " + schema["minItems"].dump() + " items");
    }
    if (schema.contains("maxItems") && value.size() > schema["maxItems"].get<std::size_t>()) {
      found.push_back(where + ": more than " + schema["maxItems"].dump() + " items");
    }
    if (const auto items = schema.find("items"); items != schema.end()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        validate(*items, value[i], at + "/" + std::to_string(i), found);
      }
    }
  }
  if (value.is_object()) {
    const json properties = schema.value("properties", json::object());
    for (const auto& name : schema.value("required", json::array())) {
      if (!value.contains(name.get<std::string>())) {
        found.push_back(where + ": missing " + name.get<std::string>());
      }
    }
    for (const auto& [name, member] : value.items()) {
      // The test comes first because indexing a const object with an absent name is undefined in
      // nlohmann json.
      if (properties.contains(name)) {
        validate(properties[name], member, at + "/" + name, found);
      } else if (schema.value("additionalProperties", true) == false) {
        found.push_back(where + ": unexpected member " + name);
      }
    }
  }
}

const SchemaCheck& session_reply_schema() {
  static const SchemaCheck check(json::parse(contract_schema_text));
  return check;
}

}  // namespace tessarin::check
