#pragma once

#include <memory>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "link/bridge.h"
#include "link/existing_client.h"
#include "link/in_process.h"

namespace tessarin::link {

// The connection to one running session helper, through either transport.
class Link {
 public:
  explicit Link(std::unique_ptr<ExistingClientLink> client) : transport_(std::move(client)) {}
  explicit Link(std::unique_ptr<InProcessLink> session) : transport_(std::move(session)) {}

  // encode_request, then the transport's exchange. The caller holds the link
  // lock, unless the link is not installed yet.
  Result<JsonText> request(const nlohmann::json& value, const ProgressObserver& progress = {});
  Result<JsonText> request(const json::Value& value, const ProgressObserver& progress = {});

 private:
  template <class Value>
  Result<JsonText> encode_and_exchange(const Value& value, const ProgressObserver& progress);

  std::variant<std::unique_ptr<ExistingClientLink>, std::unique_ptr<InProcessLink>> transport_;
};

}  // namespace tessarin::link
