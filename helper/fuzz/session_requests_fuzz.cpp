// libFuzzer target: the helper's request handling, a sequence of request
// lines against one session with a scratch store, as gui-session answers
// them one by one.
//
// Input layout: lines, at most 400. A line that starts with '!' is a session
// event's JSON object, sent as {"op":"session","event":…} with the context
// of the last reply added where it has none, so that the fuzzer goes past
// the first page; any other line goes to the helper as it stands. Checked:
// every line gets one answer of compact JSON without a line feed, `ok` true
// with a value or false with an error text. The store is emptied before each
// input, so an input's outcome depends on it alone.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "helper/catalog.h"
#include "helper/protocol.h"
#include "helper/session.h"

namespace {

using namespace tessarin::helper;

constexpr std::size_t most_lines = 400;

void check(bool holds, const char* what, std::string_view line) {
  if (holds) return;
  std::fprintf(stderr, "session_requests_fuzz: %s after %.*s\n", what,
               static_cast<int>(std::min<std::size_t>(line.size(), 200)), line.data());
  std::abort();
}

std::shared_ptr<const Catalog> catalog() {
  static const std::shared_ptr<const Catalog> loaded = [] {
    auto read = Catalog::load(TESSARIN_CATALOG_PATH);
    if (!read) {
      std::fprintf(stderr, "session_requests_fuzz: %s\n", read.error().c_str());
      std::abort();
    }
    return std::make_shared<const Catalog>(std::move(*read));
  }();
  return loaded;
}

const std::filesystem::path& store_folder() {
  static const std::filesystem::path folder = [] {
    std::string name = (std::filesystem::temp_directory_path() / "session-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(store_folder(), ignored);
    });
    return std::filesystem::path(name);
  }();
  return folder;
}

void empty_store() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(store_folder(), ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  empty_store();
  SessionSetup setup;
  setup.catalog = catalog();
  auto now = std::make_shared<std::int64_t>(1'772'877'900'000);
  setup.clock = [now] { return *now; };
  setup.store.emplace((store_folder() / "gui-session.json").string(),
                      (store_folder() / "draft-fuzz.json").string());
  setup.audit.emplace((store_folder() / "audit.log").string());
  setup.by = {"fuzz", "192.0.2.1", ""};
  Session session(std::move(setup));
  Protocol protocol(session);

  std::string_view input(reinterpret_cast<const char*>(data), size);
  nlohmann::json context = nullptr;
  for (std::size_t lines = 0; !input.empty() && lines < most_lines; ++lines) {
    const auto end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    *now += 100;  // time passes between requests: errors expire, drafts are kept

    std::string request(line);
    if (line.starts_with('!')) {
      auto event = nlohmann::json::parse(line.substr(1), nullptr, false);
      if (event.is_object()) {
        if (!event.contains("context")) event["context"] = context;
        request = nlohmann::json{{"op", "session"}, {"event", std::move(event)}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
      }
    }
    const std::string answer = protocol.answer(request);
    check(answer.find('\n') == std::string::npos, "an answer holds a line feed", line);
    const auto reply = nlohmann::json::parse(answer, nullptr, false);
    check(reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean(),
          "an answer is no envelope", line);
    if (reply["ok"].get<bool>()) {
      check(reply.contains("value"), "a good answer has no value", line);
      const auto& value = reply["value"];
      const auto* menu = value.is_object() && value.contains("menu") ? &value["menu"]
                         : value.is_object() && value.contains("session") &&
                                 value["session"].is_object() && value["session"].contains("menu")
                             ? &value["session"]["menu"]
                             : nullptr;
      if (menu != nullptr && menu->is_object() && menu->contains("context")) {
        context = (*menu)["context"];
      }
    } else {
      check(reply.contains("error") && reply["error"].is_string(), "a failure has no error text",
            line);
    }
  }
  return 0;
}
