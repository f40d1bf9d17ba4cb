#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessarin::check {

// The part of JSON Schema (2020-12) that the session reply's contract uses:
// type, enum, properties, required, additionalProperties, items, minItems,
// maxItems, minimum, maximum, minLength and local $ref. A keyword outside it is
// reported, so the contract cannot say more than is checked.
class SchemaCheck {
 public:
  explicit SchemaCheck(nlohmann::json schema) : root_(std::move(schema)) {}

  // One text per violation, each starting with the JSON pointer of the member.
  // The value is nested at most as deep as the bridge allows.
  std::vector<std::string> errors(const nlohmann::json& value) const;

 private:
  void validate(const nlohmann::json& schema, const nlohmann::json& value, const std::string& at,
                std::vector<std::string>& found) const;
  nlohmann::json root_;
};

// The contract schema of the session reply, built into the checker.
const SchemaCheck& session_reply_schema();

}  // namespace tessarin::check
