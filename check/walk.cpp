// The walk over every page the helper offers and the seeded random tour. Both
// follow only the states the helper hands out: no page names or rows are known
// in advance.
#include <map>

#include "check/checker.h"
#include "check/page_rows.h"
#include "helper/editor_rules.h"

namespace tessarin::check {

namespace {

using nlohmann::json;

// The walk ends when this many events in a row have shown no new page.
constexpr std::size_t walk_patience = 1500;

json plain(const char* action) {
  return {{"action", action}, {"repeat", false}};
}
// Has no repeat member, unlike plain; the tour goes by that member to tell which actions it may
// send with a stale context.
json indexed(const char* action, int index) {
  return {{"action", action}, {"index", index}};
}

bool known_page(const std::string& page) {
  static const std::set<std::string> pages = {"room", "settings", "tdm", "common", "rotation"};
  // The prefix is eight characters long, so a bare "catalog/" without a screen name is not a known
  // page.
  return pages.contains(page) || (page.starts_with("catalog/") && page.size() > 8);
}

// UTF-16 code units of UTF-8 text: the unit of the editor's selection.
std::size_t utf16_length(const std::string& text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes add nothing. A lead byte of 0xF0 or more starts a character beyond
    // U+FFFF, which takes two units: "é" counts 1, U+1F600 counts 2.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The events worth trying on a state, Apply rows included.
std::vector<json> offered_actions(const json& menu);

// Where the walk stands: the page with its overlays and the selected row.
std::string place(const json& menu) {
  // Gives keys such as "settings"#2+frame. The same row with an overlay open is a place of its
  // own, so the overlay's actions are tried from the first one.
  std::string key = menu["page"].get<std::string>() + "#" + menu["selected"].dump();
  if (menu.contains("editor")) key += "+editor" + menu["editor"].value("key", json(0)).dump();
  if (menu.contains("details") && !menu["details"].is_null()) key += "+details";
  if (menu.contains("rotation_frame")) key += "+frame";
  return key;
}

}  // namespace

std::vector<json> Checker::actions_for(const json& menu) {
  std::vector<json> actions = offered_actions(menu);
  if (options_.allow_apply) return actions;
  // Never a step that saves the settings and hands them to the game host.
  std::erase_if(actions, [&](const json& action) { return left_out(menu, action); });
  return actions;
}

bool Checker::left_out(const json& menu, const json& event) {
  if (options_.allow_apply || !applies(menu, event)) return false;
  const int row =
      event.value("action", "") == "activate" ? event.value("index", 0) : menu.value("selected", 0);
  ++left_out_[menu.value("page", "") + " row " + std::to_string(row) + " \"" + apply_label + "\""];
  return true;
}

namespace {

std::vector<json> offered_actions(const json& menu) {
  if (menu.contains("editor") && menu["editor"].is_object()) {
    const int key = menu["editor"].value("key", 0);
    const auto& editor = menu["editor"];
    return {plain("up"),
            plain("down"),
            plain("left"),
            plain("right"),
            plain("confirm"),
            indexed("key_select", (key + 7) % helper::editor_rules::key_count),
            indexed("key_activate", key),
            {{"action", "insert"}, {"text", "Ab"}},
            plain("erase_back"),
            {{"action", "erase_forward"}},
            plain("space"),
            plain("shift"),
            {{"action", "caret"},
             {"start", 0},
             {"end", 0},
             {"edit_revision", editor.contains("revision") ? editor["revision"] : json(0)}},
            plain("finish"),
            plain("back")};
  }
  if (menu.contains("details") && !menu["details"].is_null()) {
    return {plain("confirm"), plain("down"), plain("back")};
  }
  const int selected = menu.value("selected", 0);
  const int scroll = menu.value("scroll", 0);
  return {plain("down"),
          plain("up"),
          plain("confirm"),
          plain("right"),
          plain("left"),
          plain("next-tab"),
          plain("previous-tab"),
          plain("details"),
          indexed("select", selected + 1),
          indexed("activate", selected),
          indexed("increase", selected),
          indexed("decrease", selected),
          indexed("scroll", scroll + 1),
          plain("back")};
}

}  // namespace

// Judges a page name once, when it first appears, but checks the rotation slot and the editor's
// selection on every call. The reply must have passed the schema, since members are read here
// without testing their types.
void Checker::seen_page(const std::string& page, const Reply& reply) {
  const auto& menu = reply.value["menu"];
  const auto& request = reply.exchange.request;
  const auto& line = reply.exchange.reply;
  if (pages_.insert(page).second) {
    if (known_page(page)) {
      report_.pass("pages");
    } else {
      report_.fail("pages",
                   "the document has no page " + json(page).dump() +
                       " and draws the rule settings page in its place",
                   request, line);
    }
  }
  // The slot after the last entry is allowed: with 3 entries, selected may be 0 to 3.
  if (menu.contains("rotation_frame") &&
      menu["rotation_frame"]["selected"].get<std::size_t>() > menu["rotation"].size()) {
    report_.fail("pages",
                 "rotation_frame.selected is neither an entry of rotation nor the slot after it",
                 request, line);
  }
  if (menu.contains("editor")) {
    const auto& editor = menu["editor"];
    const auto start = editor["start"].get<std::size_t>();
    const auto end = editor["end"].get<std::size_t>();
    // start may equal end, which is a bare caret, and end may equal the length, which puts it
    // after the last character.
    if (start > end || end > utf16_length(editor["text"].get<std::string>())) {
      report_.fail("pages", "the editor's selection does not lie inside its text", request, line);
    }
  }
}

void Checker::walk() {
  if (!state_) poll();
  std::map<std::string, std::size_t> tried;  // place to the next action to try there
  std::size_t since_new = 0;
  std::size_t sent = 0;
  while (sent < options_.walk_events && since_new < walk_patience && ensure_connected()) {
    if (!state_) {
      poll();
      ++sent;
      continue;
    }
    const json menu = (*state_)["menu"];
    const auto actions = actions_for(menu);
    std::size_t& next = tried[place(menu)];
    // Untried actions first; where all have been tried, wander.
    const std::size_t choice = next < actions.size() ? next++ : random_() % actions.size();
    const std::size_t known = pages_.size();
    event(actions[choice]);
    ++sent;
    since_new = pages_.size() > known ? 0 : since_new + 1;
  }
  std::string kinds;
  std::size_t catalog = 0;
  for (const auto& page : pages_) {
    if (page.starts_with("catalog/")) {
      ++catalog;
      continue;
    }
    kinds += (kinds.empty() ? "" : ", ") + page;
  }
  if (catalog > 0)
    kinds += (kinds.empty() ? "" : ", ") + std::to_string(catalog) + " catalog screens";
  report_.note("pages", "the walk sent " + std::to_string(sent) + " events and reached " +
                            std::to_string(pages_.size()) + " pages: " + kinds);
}

void Checker::tour() {
  std::size_t answered = 0;
  for (std::size_t i = 0; i < options_.events; ++i) {
    if (options_.progress && (i % 50 == 0)) options_.progress(i, options_.events);
    if (!ensure_connected()) break;
    if (!state_ && !poll()) continue;
    const json menu = (*state_)["menu"];
    const auto actions = actions_for(menu);
    const json& action = actions[random_() % actions.size()];
    // Now and then an event from an earlier state, as a document sends when
    // two keys come in quick succession.
    std::vector<json> stale;
    for (const auto& context : contexts_) {
      if (context != menu["context"]) stale.push_back(context);
    }
    if (!stale.empty() && random_() % 12 == 0 && action.contains("repeat")) {
      check_stale_against(stale[random_() % stale.size()], action["action"].get<std::string>());
    } else if (random_() % 25 == 0) {
      poll();
    } else {
      event(action);
    }
    // A helper lost on the way has been named under the rule it broke
    // (latency, lifetime); the program would reconnect, and so does the tour.
    if (helper_ && helper_->alive()) {
      ++answered;
      report_.pass("tour");
    }
  }
  if (options_.progress) options_.progress(options_.events, options_.events);
  report_.note("tour", "seed " + std::to_string(options_.seed) + ", " + std::to_string(answered) +
                           " of " + std::to_string(options_.events) + " events answered");
}

}  // namespace tessarin::check
