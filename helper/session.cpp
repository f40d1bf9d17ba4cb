#include "helper/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <span>
#include <utility>

namespace tessarin::helper {

namespace {

constexpr const char* stale_context =
    "That input was meant for an earlier screen and was not applied";
constexpr std::int64_t error_shown_ms = 5000;

// Actions without members of their own (`repeat` aside) and those with an index.
constexpr std::string_view plain_actions[] = {
    "up",         "down",          "left",  "right", "confirm", "back",         "details",
    "erase_back", "erase_forward", "space", "shift", "finish",  "previous-tab", "next-tab"};
constexpr std::string_view index_actions[] = {"select", "activate",   "decrease",    "increase",
                                              "scroll", "key_select", "key_activate"};

bool one_of(std::string_view name, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Row numbers far outside any page are kept as an impossible row rather than
// wrapped into a real one.
int row_number(std::int64_t value) {
  constexpr std::int64_t limit = 1'000'000;
  return static_cast<int>(std::clamp<std::int64_t>(value, -limit, limit));
}

std::string shown_name(std::string_view text) {
  constexpr std::size_t shown = 40;
  std::string out = nlohmann::json(std::string(text.substr(0, shown)))
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text.size() > shown ? out + "…" : out;
}

}  // namespace

std::int64_t system_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Session::Session(SessionSetup setup)
    : clock_(std::move(setup.clock)),
      catalog_(std::move(setup.catalog)),
      store_(std::move(setup.store)),
      host_(std::move(setup.host)),
      audit_(std::move(setup.audit)),
      operator_(std::move(setup.by)),
      draft_(default_draft()),
      rotation_(default_rotation()) {
  epoch_ = clock_();
  if (!catalog_) {
    broken_ = setup.catalog_error.empty() ? "The helper has no catalog" : setup.catalog_error;
    return;
  }
  auto limits = setting_limits(*catalog_);
  if (!limits) {
    broken_ = limits.error();
    return;
  }
  limits_ = *limits;
  applied_ = copy_settings(draft_, rotation_);
  // Without a game host no revision runs anywhere, and none is claimed to.
  if (!host_) applied_revision_ = 0;
  if (store_) load_store();
  kept_ = copy_settings(draft_, rotation_);
}

Result<nlohmann::json> Session::poll() {
  if (!broken_.empty()) return fail(broken_);
  advance_time();
  return reply();
}

Result<nlohmann::json> Session::handle(const nlohmann::json& event) {
  if (!broken_.empty()) return fail(broken_);
  advance_time();
  auto read = read_event(event);
  if (!read) {
    set_error(read.error());
    return reply();
  }
  error_.clear();
  apply(*read);
  keep_draft();
  return reply();
}

Result<Session::Event> Session::read_event(const nlohmann::json& event) const {
  if (!event.is_object()) return fail("Session event is not an object");
  const auto action = event.find("action");
  if (action == event.end() || !action->is_string()) return fail("Session event has no action");
  Event read;
  read.action = action->get<std::string>();
  const auto integer = [&](const char* name) -> Result<std::int64_t> {
    const auto found = event.find(name);
    if (found == event.end() || !found->is_number_integer()) {
      return fail("Action " + read.action + " needs an integer " + name);
    }
    if (found->is_number_unsigned()) {
      const auto value = found->get<std::uint64_t>();
      constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      return static_cast<std::int64_t>(std::min(value, largest));
    }
    return found->get<std::int64_t>();
  };

  if (const auto repeat = event.find("repeat"); repeat != event.end() && !repeat->is_boolean()) {
    return fail("Action " + read.action + " has a repeat that is not true or false");
  }
  if (one_of(read.action, index_actions)) {
    auto index = integer("index");
    if (!index) return fail(index.error());
    read.index = row_number(*index);
  } else if (read.action == "insert") {
    const auto text = event.find("text");
    if (text == event.end() || !text->is_string()) return fail("Action insert needs a text");
    if (text->get_ref<const std::string&>().size() > max_insert_bytes) {
      return fail("The typed text is too long");
    }
    read.text = text->get<std::string>();
  } else if (read.action == "caret") {
    auto start = integer("start");
    if (!start) return fail(start.error());
    auto end = integer("end");
    if (!end) return fail(end.error());
    read.start = *start;
    read.end = *end;
    const auto revision = event.find("edit_revision");
    if (revision == event.end()) return fail("Action caret needs an edit_revision");
    read.edit_revision = *revision;
  } else if (!one_of(read.action, plain_actions)) {
    return fail("Unknown action " + shown_name(read.action));
  }

  // An event stamped for another state, or not stamped at all, could land on
  // the wrong rows.
  const auto stamped = event.find("context");
  if (stamped == event.end()) return fail("Session event has no context");
  if (*stamped != context()) return fail(stale_context);
  return read;
}

void Session::apply(const Event& event) {
  if (editor_) return editor_event(event);
  if (details_) return details_event(event);
  switch (kind()) {
    case Kind::room:
      return room_event(event);
    case Kind::rotation:
      return rotation_event(event);
    case Kind::settings:
      return settings_event(event);
    case Kind::tdm:
      return tdm_event(event);
    case Kind::common:
      return common_event(event);
    case Kind::actions:
      return actions_event(event);
    case Kind::rules:
    case Kind::maps:
      return picker_event(event);
    case Kind::options:
      return options_event(event);
    case Kind::preview:
      return preview_event(event);
    case Kind::weapons:
      return weapons_event(event);
    case Kind::weapon_info:
    case Kind::map_layout:
      return tabs_event(event);
    case Kind::catalog_list:
      return list_event(event);
  }
}

void Session::details_event(const Event& event) {
  // The menu is inert behind the tips; only closing them does anything.
  if (event.action == "back" || event.action == "confirm" || event.action == "details") {
    details_.reset();
    ++generation_;
  }
}

void Session::advance_time() {
  const std::int64_t now = clock_();
  if (applying_) take_apply_outcome();
  if (!error_.empty() && now >= error_until_) error_.clear();
  refresh_from_store();
}

void Session::set_error(std::string text) {
  error_ = std::move(text);
  error_until_ = clock_() + error_shown_ms;
}

nlohmann::json Session::context() const {
  return {{"page", view_.page}, {"revision", generation_}};
}

nlohmann::json Session::reply() {
  nlohmann::json menu = menu_state();
  // The revision follows what is drawn, so a state that draws the same keeps it.
  std::string drawn = menu.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (drawn_.empty()) {
    drawn_ = std::move(drawn);
  } else if (drawn != drawn_) {
    drawn_ = std::move(drawn);
    ++revision_;
  }
  menu["revision"] = revision_;
  menu["server_time"] = clock_();
  menu["context"] = context();

  nlohmann::json reply = {
      {"menu", std::move(menu)},
      {"host",
       {{"running", host_running()},
        // A word, which equals no base revision (a number), while no game
        // host is configured or the helper cannot tell which revision it runs.
        {"applied_revision", applied_revision_ != 0 ? nlohmann::json(applied_revision_)
                             : host_            ? nlohmann::json("unknown")
                                                : nlohmann::json("none")}}},
  };
  if (!error_.empty()) {
    reply["error"] = error_;
  } else if (!save_error_.empty()) {
    reply["error"] = save_error_;
  } else if (!store_problem_.empty()) {
    reply["error"] = store_problem_;
  }
  return reply;
}

nlohmann::json Session::menu_state() const {
  nlohmann::json menu = {
      {"page", view_.page},
      {"epoch", epoch_},
      {"base_revision", shown_base_revision()},
      {"selected", view_.selected},
      {"scroll", view_.scroll},
      {"draft", draft_reply(draft_)},
      {"rotation", rotation_reply(rotation_)},
  };
  if (std::string text = notice(); !text.empty()) menu["notice"] = std::move(text);
  if (details_) menu["details"] = *details_;
  if (editor_) menu["editor"] = editor_->state();
  if (selection_epoch_) menu["selection_epoch"] = *selection_epoch_;
  if (previous_selection_) {
    menu["previous_selection"] = *previous_selection_;
    menu["selection_direction"] = selection_direction_;
  }
  if (auto offered = choices()) menu["choices"] = *offered;

  const Kind current = kind();
  const bool overlay =
      current == Kind::actions || current == Kind::weapon_info || current == Kind::map_layout;
  if (overlay && !stack_.empty()) {
    const View& beneath = stack_.back();
    menu["underlay"] = {
        {"page", beneath.page}, {"selected", beneath.selected}, {"scroll", beneath.scroll}};
  }
  const bool picking = current == Kind::rules || current == Kind::maps ||
                       current == Kind::options || current == Kind::map_layout;
  if (edit_ && picking) {
    menu["rotation_frame"] = {{"selected", edit_->slot}, {"scroll", edit_->table_scroll}};
  }
  if (current == Kind::weapons) menu["weapon_editable"] = weapon_editable();
  // Every catalog screen the session leads to is one it implements.
  if (screen_name(view_.page)) menu["map_option_editable"] = true;
  return menu;
}

// Navigation.

Session::Kind Session::kind() const {
  const std::string& page = view_.page;
  if (page == "room") return Kind::room;
  if (page == "rotation") return Kind::rotation;
  if (page == "tdm") return Kind::tdm;
  if (page == "common") return Kind::common;
  const nlohmann::json* current = screen();
  if (current == nullptr) return Kind::settings;
  const std::string_view layout = row_text(*current, "layout");
  if (layout == "actions") return Kind::actions;
  if (layout == "rules") return Kind::rules;
  if (layout == "maps") return Kind::maps;
  if (layout == "map-options") return Kind::options;
  if (layout == "preview") return Kind::preview;
  if (layout == "weapons") return Kind::weapons;
  if (layout == "weapon-info") return Kind::weapon_info;
  if (layout == "map-layout") return Kind::map_layout;
  return Kind::catalog_list;
}

const nlohmann::json* Session::screen() const {
  const auto name = screen_name(view_.page);
  return name ? catalog_->screen(*name) : nullptr;
}

const nlohmann::json& Session::rows() const {
  static const nlohmann::json none = nlohmann::json::array();
  const nlohmann::json* current = screen();
  return current != nullptr ? (*current)["rows"] : none;
}

void Session::go(View view, bool push) {
  if (push) stack_.push_back(std::move(view_));
  view_ = std::move(view);
  page_changed();
}

void Session::replace(View view) {
  go(std::move(view), false);
}

void Session::back() {
  if (stack_.empty()) return;
  view_ = std::move(stack_.back());
  stack_.pop_back();
  page_changed();
  const Kind now = kind();
  const bool picking = now == Kind::rules || now == Kind::maps || now == Kind::options ||
                       now == Kind::preview || now == Kind::map_layout;
  if (edit_ && !picking) abandon_edit();
}

void Session::page_changed() {
  ++generation_;
  save_error_.clear();  // the operator has moved on
  epoch_ = clock_();
  selection_epoch_.reset();
  previous_selection_.reset();
  selection_direction_ = 0;
  details_.reset();
  const std::vector<int> order = enabled_rows();
  if (!order.empty() && std::find(order.begin(), order.end(), view_.selected) == order.end()) {
    view_.selected = order.front();
  }
  keep_in_view();
}

void Session::select(int row) {
  if (row == view_.selected) return;
  view_.selected = row;
  selection_epoch_ = clock_();
  previous_selection_.reset();
  selection_direction_ = 0;
  keep_in_view();
}

void Session::move_selection(const std::vector<int>& order, int direction) {
  if (order.empty()) return;
  const auto at = std::find(order.begin(), order.end(), view_.selected);
  if (at == order.end()) return select(order.front());
  const auto position = static_cast<int>(at - order.begin()) + direction;
  select(
      order[static_cast<std::size_t>(std::clamp(position, 0, static_cast<int>(order.size()) - 1))]);
}

void Session::keep_in_view() {
  int visible = 0;
  int largest = 0;
  switch (kind()) {
    case Kind::common:
      visible = 9;
      largest = 12;
      break;
    case Kind::rotation:
      visible = 7;
      largest = std::max(0, std::min(static_cast<int>(max_rotation), rotation_last_slot() + 1) - 7);
      if (view_.selected > rotation_last_slot()) {
        view_.scroll = std::clamp(view_.scroll, 0, largest);
        return;
      }
      break;
    case Kind::options:
    case Kind::catalog_list: {
      visible = std::max(1, (*screen()).value("visible", 7));
      largest = std::max(0, static_cast<int>(rows().size()) - visible);
      break;
    }
    case Kind::weapons: {
      // Five to a line, four lines shown; the first row shown starts a line.
      const int lines = (static_cast<int>(rows().size()) + 4) / 5;
      const int line = view_.selected / 5;
      int first = view_.scroll / 5;
      if (line < first) first = line;
      if (line >= first + 4) first = line - 3;
      view_.scroll = std::clamp(first, 0, std::max(0, lines - 4)) * 5;
      return;
    }
    default:
      view_.scroll = 0;
      return;
  }
  if (view_.selected < view_.scroll) view_.scroll = view_.selected;
  if (view_.selected >= view_.scroll + visible) view_.scroll = view_.selected - visible + 1;
  view_.scroll = std::clamp(view_.scroll, 0, largest);
}

void Session::scroll_to(int first) {
  const Kind current = kind();
  int visible = 0;
  int largest = 0;
  int step = 1;
  if (current == Kind::common) {
    visible = 9;
    largest = 12;
  } else if (current == Kind::rotation) {
    visible = 7;
    largest = std::max(0, std::min(static_cast<int>(max_rotation), rotation_last_slot() + 1) - 7);
  } else if (current == Kind::weapons || current == Kind::options ||
             current == Kind::catalog_list) {
    visible = std::max(1, (*screen()).value("visible", 7));
    step = current == Kind::weapons ? 5 : 1;
    const int count = static_cast<int>(rows().size());
    largest = (std::max(0, count - visible) + step - 1) / step * step;
  } else {
    return;
  }
  first = std::clamp(first, 0, largest) / step * step;
  if (first != view_.scroll) {
    view_.scroll = first;
    selection_epoch_ = clock_();
  }
  // The selection follows into the rows shown, to the nearest enabled one.
  const std::vector<int> order = enabled_rows();
  if (current == Kind::rotation && view_.selected > rotation_last_slot()) return;
  if (view_.selected >= first && view_.selected < first + visible) return;
  const bool above = view_.selected < first;
  std::optional<int> nearest;
  for (const int row : order) {
    if (row < first || row >= first + visible) continue;
    nearest = row;
    if (above) break;  // the first shown row; from below, the last
  }
  if (nearest) {
    const int kept = view_.scroll;
    select(*nearest);
    view_.scroll = kept;
  }
}

}  // namespace tessarin::helper
