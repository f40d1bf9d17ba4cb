#include "host/commands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/wipe.h"
#include "host/controller/worker.h"
#include "link/endpoint.h"

namespace tessarin::host {

namespace {

using Body = std::move_only_function<Result<JsonText>()>;

// What a command's check hands to its body besides the arguments.
struct Context {
  const SharedState& state;
  const std::shared_ptr<HostEvents>& events;
  const std::shared_ptr<const native_update::NativeUpdateSetup>& native_update;
};

// A check reads the arguments (an object, or null for none) and either
// rejects them or returns the body, bound to the checked values; nothing runs
// before every argument passed. A body that needs an argument's text keeps
// the tree, whose storage is wiped when it goes.
using Check = Result<Body> (*)(std::string_view name, json::Tree& args, const Context& context);

struct Command {
  std::string_view name;
  RunsOn runs_on;
  Check check;
};

// ---- argument checks ---------------------------------------------------------

std::string argument_error(std::string_view command, std::string_view text) {
  return std::string(command) + ": " + std::string(text);
}

Result<json::Value> required(std::string_view command, const json::Tree& args, const char* key) {
  auto found = args.root().find(key);
  if (!found) return fail(argument_error(command, std::string("missing argument ") + key));
  return *found;
}

Result<std::string> string_argument(std::string_view command, const json::Tree& args,
                                    const char* key) {
  auto value = required(command, args, key);
  if (!value) return fail(std::move(value.error()));
  if (!value->is(json::Kind::string)) {
    return fail(argument_error(command, std::string("argument ") + key + " must be a string"));
  }
  return std::string(value->text());
}

Result<std::uint16_t> port_argument(std::string_view command, const json::Tree& args,
                                    const char* key) {
  auto value = required(command, args, key);
  if (!value) return fail(std::move(value.error()));
  if (auto port = link::port_number(*value)) return *port;
  return fail(argument_error(
      command, std::string("argument ") + key + " must be an integer from 0 to 65535"));
}

Result<JsonText> json_result(const nlohmann::json& value) {
  return JsonText::parse(value.dump());
}

// ---- the commands --------------------------------------------------------------

Result<Body> check_auto_connect(std::string_view, json::Tree&, const Context& context) {
  return Body([slot = context.state.link, early = context.state.early_link] {
    return link::commands::auto_connect(*slot, early.get());
  });
}

Result<Body> check_controller_state(std::string_view name, json::Tree& args, const Context&) {
  auto mode = string_argument(name, args, "mode");
  if (!mode) return fail(std::move(mode.error()));
  return Body([mode = std::move(*mode)]() -> Result<JsonText> {
    auto state = controller::controller_state(mode);
    if (!state) return fail(std::move(state.error()));
    const std::size_t size = state->size();
    return JsonText::adopt(std::move(*state), 0, size);  // our own writer's JSON
  });
}

Result<Body> check_probe(std::string_view name, json::Tree& args, const Context&) {
  auto host = string_argument(name, args, "host");
  if (!host) return fail(std::move(host.error()));
  auto port = port_argument(name, args, "port");
  if (!port) return fail(std::move(port.error()));
  return Body([host = std::move(*host), port = *port]() -> Result<JsonText> {
    auto fingerprint = link::commands::probe(host, port);
    if (!fingerprint) return fail(std::move(fingerprint.error()));
    return json_result(*fingerprint);
  });
}

Result<Body> check_connect(std::string_view name, json::Tree& args, const Context& context) {
  auto value = required(name, args, "endpoint");
  if (!value) return fail(std::move(value.error()));
  auto endpoint = link::endpoint_from_value(*value);
  if (!endpoint) return fail(argument_error(name, "argument endpoint: " + endpoint.error()));
  // The endpoint moves into the body whole, so its password is wiped once.
  auto shared = std::make_shared<link::Endpoint>(std::move(*endpoint));
  return Body([slot = context.state.link, early = context.state.early_link, shared] {
    return link::commands::connect(*slot, std::move(*shared), early.get());
  });
}

Result<Body> check_request(std::string_view name, json::Tree& args, const Context& context) {
  auto value = required(name, args, "value");
  if (!value) return fail(std::move(value.error()));
  // Every input of the operator's leaves as an event, a game controller's
  // too, which the window itself never sees.
  if (value->find("event") && context.events) context.events->operator_acted();
  // The value may hold what the operator typed: it stays in the tree's
  // wiping storage, which goes as soon as the exchange is over, not when the
  // pool gets round to releasing the task.
  return Body([slot = context.state.link, args = std::move(args)]() mutable {
    const json::Tree held = std::move(args);
    return link::commands::request(*slot, *held.root().find("value"));
  });
}

Result<Body> check_disconnect(std::string_view, json::Tree&, const Context& context) {
  return Body([slot = context.state.link, early = context.state.early_link] {
    return link::commands::disconnect(*slot, early.get());
  });
}

Result<Body> check_handoff(std::string_view name, json::Tree& args, const Context& context) {
  auto draft = required(name, args, "draft");
  if (!draft) return fail(std::move(draft.error()));
  return Body([drafts = context.state.draft, args = std::move(args)] {
    return handoff(*drafts, *args.root().find("draft"));
  });
}

Result<Body> check_resume(std::string_view, json::Tree&, const Context& context) {
  return Body([bundles = context.state.bundles, drafts = context.state.draft] {
    return resume(*bundles, *drafts);
  });
}

Result<Body> check_sync_ui(std::string_view, json::Tree&, const Context& context) {
  return Body([slot = context.state.link, bundles = context.state.bundles,
               events = context.events]() -> Result<JsonText> {
    auto installed = sync_ui(*slot, bundles, events);
    if (!installed) return fail(std::move(installed.error()));
    return JsonText::parse(*installed ? "true" : "false");
  });
}

Result<Body> check_native_update(std::string_view, json::Tree&, const Context& context) {
  return Body([slot = context.state.link, events = context.events,
               setup = context.native_update]() -> Result<JsonText> {
    auto status = native_update::native_update(*slot, *events, *setup);
    if (!status) return fail(std::move(status.error()));
    return json_result(*status);
  });
}

// The reason is the document's to show once: a second call, or a reloaded
// document, gets null.
Result<Body> check_update_notice(std::string_view, json::Tree&, const Context& context) {
  return Body([notice = context.state.failed_update]() -> Result<JsonText> {
    auto held = notice->lock();
    if (!held) return fail(std::move(held.error()));
    const std::string reason = std::exchange(**held, std::string());
    return reason.empty() ? JsonText::parse("null") : json_result(reason);
  });
}

constexpr std::array commands = {
    Command{"auto_connect", RunsOn::pool, check_auto_connect},
    Command{"controller_state", RunsOn::pool, check_controller_state},
    Command{"probe", RunsOn::pool, check_probe},
    Command{"connect", RunsOn::pool, check_connect},
    Command{"request", RunsOn::pool, check_request},
    // It waits for an exchange in progress and releases the link, which
    // talks to the server: never on the window thread.
    Command{"disconnect", RunsOn::pool, check_disconnect},
    Command{"handoff", RunsOn::dispatch, check_handoff},
    Command{"resume", RunsOn::dispatch, check_resume},
    Command{"sync_ui", RunsOn::pool, check_sync_ui},
    Command{"native_update", RunsOn::pool, check_native_update},
    Command{"update_notice", RunsOn::dispatch, check_update_notice},
};

const Command* find_command(std::string_view name) {
  const auto found = std::ranges::find(commands, name, &Command::name);
  return found == commands.end() ? nullptr : &*found;
}

// Exceptions end here: an abnormal end of a body is that call's error text.
Result<JsonText> run_body(std::string_view name, Body& body) {
  try {
    return body();
  } catch (const std::exception& failure) {
    return fail(std::string(name) + " ended abnormally: " + failure.what());
  } catch (...) {
    return fail(std::string(name) + " ended abnormally");
  }
}

// Each argument nests at most as deep as a response may (the arguments
// object itself is one more level).
constexpr std::size_t max_argument_depth = max_json_depth;

// Whether the text nests no deeper than `limit` containers, counted without
// recursion and outside strings; the text need not be valid JSON.
bool nests_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// Deeper values are refused before anything walks them: argument trees are
// copied and written out by code that recurses.
Result<void> refuse_deep_arguments(std::string_view name, std::string& args_json) {
  if (nests_within(args_json, max_argument_depth + 1)) return {};
  wipe_bytes(args_json.data(), args_json.capacity());
  return fail(argument_error(
      name, "arguments nest deeper than " + std::to_string(max_argument_depth) + " levels"));
}

Result<json::Tree> parse_arguments(std::string_view name, std::string& args_json) {
  auto read = json::Tree::read(args_json, max_argument_depth + 1);
  // The text may carry a password; it is not needed once read.
  wipe_bytes(args_json.data(), args_json.capacity());
  if (!read.tree || !(read.tree->root().is(json::Kind::object) ||
                      read.tree->root().is(json::Kind::null))) {  // null: no arguments at all
    return fail(argument_error(name, "arguments must be a JSON object"));
  }
  return std::move(*read.tree);
}

}  // namespace

SharedState make_shared_state() {
  SharedState state;
  state.link = link::make_link_slot();
  state.early_link = std::make_shared<link::EarlyLink>();
  state.bundles = make_bundle_slot();
  state.draft = make_draft();
  state.failed_update = std::make_shared<native_update::FailedUpdateNotice>(
      std::string(), "Update notice lock failed");
  return state;
}

CommandTable::CommandTable(SharedState state, std::shared_ptr<HostEvents> events,
                           std::shared_ptr<const native_update::NativeUpdateSetup> native_update)
    : state_(std::move(state)),
      events_(std::move(events)),
      native_update_(native_update ? std::move(native_update)
                                   : std::make_shared<const native_update::NativeUpdateSetup>(
                                         native_update::built_in_setup())) {}

std::optional<RunsOn> CommandTable::runs_on(std::string_view name) {
  const Command* command = find_command(name);
  if (command == nullptr) return std::nullopt;
  return command->runs_on;
}

void CommandTable::dispatch(std::string_view name, std::string args_json, shell::Reply reply) {
  const Command* command = find_command(name);
  if (command == nullptr) return reply.reject("Unknown command: " + std::string(name));

  Result<Body> body = [&]() -> Result<Body> {
    try {
      if (auto shallow = refuse_deep_arguments(command->name, args_json); !shallow) {
        return fail(std::move(shallow.error()));
      }
      const Context context{state_, events_, native_update_};
      auto args = parse_arguments(command->name, args_json);
      if (!args) return fail(std::move(args.error()));
      return command->check(command->name, *args, context);
    } catch (const std::exception& failure) {
      wipe_bytes(args_json.data(), args_json.capacity());
      return fail(argument_error(command->name, failure.what()));
    }
  }();
  if (!body) return reply.reject(std::move(body.error()));

  if (command->runs_on == RunsOn::dispatch) return reply.settle(run_body(command->name, *body));

  // The reply stays here until the task has it, so a pool that cannot start a
  // thread still lets the call be answered with the reason.
  auto held = std::make_shared<shell::Reply>(std::move(reply));
  auto task = [name = command->name, body = std::move(*body), held]() mutable {
    held->settle(run_body(name, body));
  };
  auto submitted = pool_.submit(std::move(task));
  if (!submitted) held->reject(std::move(submitted.error()));
}

void CommandTable::connect_early() {
  const auto early = state_.early_link;
  if (!early || !early->begin()) return;
  // Without a thread for it, the document's auto_connect makes the connection.
  if (!pool_.submit([early] { early->run(); })) early->drop();
}

}  // namespace tessarin::host
