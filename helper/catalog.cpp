/*
 * Turns the catalog's JSON text into a checked tree and answers lookups in it. Text flows from
 * load to parse, which replaces pool references through resolve_pool and then checks the shape of
 * the screens, maps and rows before it builds a Catalog. Later lookups lean on those checks and do
 * not repeat them. The pointers and text views handed out refer into the tree, so they last no
 * longer than the tree they came from.
 */
#include "helper/catalog.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace tessarin::helper {

namespace {

// "@" and decimal digits only; anything else is an ordinary string.
std::optional<std::size_t> pool_reference(const std::string& text) {
  // "@12" gives 12, while "@", "@1a" and "@-1" stay ordinary text, since parsing to an unsigned
  // type takes no minus sign and must reach the end.
  if (text.size() < 2 || text[0] != '@') return std::nullopt;
  std::size_t index = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data() + 1, end, index);
  if (error != std::errc{} || at != end) {
    // Digits that overflow are still a reference, and one past any pool.
    bool digits = text.find_first_not_of("0123456789", 1) == std::string::npos;
    // The largest index fails the bounds check in resolve_in_place, so an overlong number is
    // reported as an error and does not slip through as text.
    if (digits) return static_cast<std::size_t>(-1);
    return std::nullopt;
  }
  return index;
}

// Walks the tree depth first and stops at the first bad reference, which leaves value partly
// replaced.
Result<void> resolve_in_place(const nlohmann::json& pool, nlohmann::json& value) {
  if (value.is_string()) {
    const auto index = pool_reference(value.get_ref<const std::string&>());
    if (!index) return {};
    if (*index >= pool.size()) {
      return fail("Catalog refers to pool entry " + value.get<std::string>() + " of " +
                  std::to_string(pool.size()));
    }
    // The return right after the copy means the inserted entry is not walked itself.
    value = pool[*index];
    return {};
  }
  if (value.is_array() || value.is_object()) {
    // The loop visits the values of an object, so a key that begins with "@" is left alone.
    for (auto& member : value) {
      if (auto resolved = resolve_in_place(pool, member); !resolved) return resolved;
    }
  }
  return {};
}

// The whole text must be a number. "12a" fails although out already holds 12, so use out only
// after a true result.
bool parse_int(std::string_view text, int& out) {
  if (text.empty()) return false;
  const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && at == text.data() + text.size();
}

}  // namespace

Result<nlohmann::json> resolve_pool(const nlohmann::json& pool, const nlohmann::json& tree) {
  if (!pool.is_array()) return fail("Catalog pool is not an array");
  // The work is done on a copy, so an error halfway does not touch the caller's tree.
  nlohmann::json resolved = tree;
  if (auto done = resolve_in_place(pool, resolved); !done) return fail(done.error());
  return resolved;
}

Result<Catalog> Catalog::parse(std::string_view text) {
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line tests.
  auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return fail("Catalog is not a JSON object");
  const auto pool = document.find("pool");
  const auto tree = document.find("tree");
  if (pool == document.end() || tree == document.end()) return fail("Catalog has no pool or tree");
  auto resolved = resolve_pool(*pool, *tree);
  if (!resolved) return fail(resolved.error());
  // The shape is checked after resolving because a reference may stand for a whole object or row
  // array.
  if (!resolved->is_object() || !resolved->contains("screens") ||
      !(*resolved)["screens"].is_object()) {
    return fail("Catalog has no screens");
  }
  if (!resolved->contains("maps") || !(*resolved)["maps"].is_object()) {
    return fail("Catalog has no maps");
  }
  for (const auto& [name, screen] : (*resolved)["screens"].items()) {
    if (!screen.is_object() || !screen.contains("rows") || !screen["rows"].is_array()) {
      return fail("Catalog screen " + name + " has no rows");
    }
    for (const auto& row : screen["rows"]) {
      if (!row.is_object()) return fail("Catalog screen " + name + " has a row that is no object");
    }
  }
  return Catalog(std::move(*resolved));
}

Result<Catalog> Catalog::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Cannot open the catalog " + path);
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file gets past this test, because inserting nothing marks text as failed and not in.
  // parse then rejects the empty text.
  if (in.bad()) return fail("Cannot read the catalog " + path);
  auto catalog = parse(text.view());
  if (!catalog) return fail(catalog.error() + " (" + path + ")");
  return catalog;
}

const nlohmann::json* Catalog::screen(std::string_view name) const {
  // Indexing a const object needs the key to exist, which parse has checked.
  const auto& screens = tree_["screens"];
  const auto found = screens.find(name);
  return found == screens.end() ? nullptr : &*found;
}

const nlohmann::json* Catalog::map(int id) const {
  const auto& maps = tree_["maps"];
  const auto found = maps.find(std::to_string(id));
  return found == maps.end() ? nullptr : &*found;
}

// "weapon-info-i3-1" gives 96 + 3 = 99, and "weapon-info-w3-1" gives 3. The page has no part in
// the result but must still be a number.
std::optional<int> weapon_number(const nlohmann::json& row) {
  const std::string_view details = row_text(row, "details");
  constexpr std::string_view prefix = "weapon-info-";
  if (!details.starts_with(prefix) || details.size() < prefix.size() + 1) return std::nullopt;
  const char kind = details[prefix.size()];
  if (kind != 'w' && kind != 'i') return std::nullopt;
  const std::string_view rest = details.substr(prefix.size() + 1);
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  int number = 0;
  int page = 0;
  if (!parse_int(rest.substr(0, dash), number) || !parse_int(rest.substr(dash + 1), page)) {
    return std::nullopt;
  }
  // A second dash can make the page negative: "weapon-info-w1--2" parses as weapon 1, page -2, and
  // is refused here.
  if (number < 0 || page < 0) return std::nullopt;
  return kind == 'w' ? number : 96 + number;
}

// The result is a view into page. A bare "catalog/" yields an empty name, not nullopt.
std::optional<std::string_view> screen_name(std::string_view page) {
  constexpr std::string_view prefix = "catalog/";
  if (!page.starts_with(prefix)) return std::nullopt;
  return page.substr(prefix.size());
}

std::string_view row_text(const nlohmann::json& row, const char* member) {
  if (!row.is_object()) return {};
  const auto found = row.find(member);
  if (found == row.end() || !found->is_string()) return {};
  return found->get_ref<const std::string&>();
}

}  // namespace tessarin::helper
