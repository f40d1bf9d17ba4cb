#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "link/bridge.h"
#include "link/early_link.h"
#include "link/endpoint.h"
#include "link/link_slot.h"

// The link's commands on the slot: the bodies behind the document's connect,
// auto_connect, probe, request and disconnect. host/commands.h, the table of
// every command the document can call, checks their arguments and hands them
// on to these.
namespace tessarin::link::commands {

Result<std::string> probe(const std::string& host, std::uint16_t port);
// Each drops an early link that nobody took (see EarlyLink); auto_connect
// takes it instead, when there is one.
Result<JsonText> connect(LinkSlot& slot, Endpoint endpoint, EarlyLink* early = nullptr);
Result<JsonText> auto_connect(LinkSlot& slot, EarlyLink* early = nullptr);
Result<JsonText> request(LinkSlot& slot, const nlohmann::json& value);
Result<JsonText> request(LinkSlot& slot, const json::Value& value);
Result<JsonText> disconnect(LinkSlot& slot, EarlyLink* early = nullptr);  // null

}  // namespace tessarin::link::commands
