#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/secret_string.h"
#include "helper/editor_rules.h"

namespace tessarin::helper {

// Draft fields the editor can open: their numbers are those of the editor state.
enum class EditField { name = 0, password = 1, blank = 2, comment = 3 };

// Longest text of a field, in UTF-16 code units.
std::size_t max_length(EditField field);

// Whether a character may be typed into a field: letters, digits, the symbols
// the game names list, and a blank except in the password.
bool allowed_character(EditField field, char32_t c);

// The on-screen keyboard: four rows of ten character keys, then five wide
// keys. The numbers are in the data file the document reads as well.
inline constexpr int key_count = editor_rules::key_count;
inline constexpr int key_shift = editor_rules::key_shift;
inline constexpr int key_symbols = editor_rules::key_symbols;
inline constexpr int key_left = editor_rules::key_left;
inline constexpr int key_right = editor_rules::key_right;
inline constexpr int key_done = editor_rules::key_done;
static_assert(
    key_count == 45 && key_shift == 40 && key_done == 44,
    "the key layouts and the grid moves are made for four rows of ten and five wide keys");
static_assert(editor_rules::field_limits.size() == 4,
              "one limit for each draft field the editor can open");

enum class KeyLayout { lower, upper, symbols };

// Text being edited with the on-screen keyboard or typed in the edit field.
// Positions count UTF-16 code units, the unit of the document's text control;
// every allowed character is one unit, so a position never splits one.
class Editor {
 public:
  using Text = std::basic_string<char16_t, std::char_traits<char16_t>, WipingAllocator<char16_t>>;

  Editor(EditField field, std::string_view text_utf8);
  ~Editor();
  Editor(Editor&& other) noexcept;
  Editor& operator=(Editor&& other) noexcept;
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  EditField field() const noexcept { return field_; }
  std::uint64_t revision() const noexcept { return revision_; }
  std::size_t start() const noexcept { return start_; }
  std::size_t end() const noexcept { return end_; }
  int key() const noexcept { return key_; }
  KeyLayout layout() const noexcept { return layout_; }
  std::string text_utf8() const;
  // The edited password as it will be kept; empty for other fields.
  SecretString secret() const;

  // Replaces the selection with the allowed characters of `utf8` that fit; a
  // password takes all of `utf8` or nothing. Returns a note for the operator
  // when anything was left out, else empty.
  std::string insert(std::string_view utf8);
  void erase_back();
  void erase_forward();
  void caret_left();
  void caret_right();
  // A selection reported by the edit field, clamped to the text.
  void set_selection(std::int64_t start, std::int64_t end);

  // Arrow keys move over the grid, wrapping at its edges; the wide keys of the
  // last row each sit under two columns.
  void move_key(int dx, int dy);
  void select_key(int key);
  // What pressing a key did.
  enum class Press { nothing, changed, done };
  Press press_key(int key);
  void toggle_shift();
  void toggle_symbols();

  std::u16string_view caption(int key) const;
  bool key_enabled(int key) const;

  // The editor member of the session state; a password shows as stars.
  nlohmann::json state() const;

 private:
  std::size_t room() const;
  void changed() { ++revision_; }

  EditField field_;
  Text text_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  int key_ = 0;
  KeyLayout layout_ = KeyLayout::upper;
  std::uint64_t revision_ = 1;
};

// UTF-8 and UTF-16 for the BMP-only texts the editor keeps. Invalid bytes and
// characters beyond the BMP decode to U+FFFD, which no field allows.
std::u32string decode_utf8(std::string_view utf8);
std::string encode_utf8(std::u16string_view text);

}  // namespace tessarin::helper
