/*
 * Keeps one short text with a selection and an on-screen keyboard, and lets in only the characters
 * its field allows. Text given as UTF-8 is decoded to code points, filtered by allowed_character
 * and stored as UTF-16, one unit per character. Typing and character keys both end in insert, so
 * the same filter and length limit apply to both. The caret is a selection whose start and end are
 * equal, and the start never passes the end. A change to text, selection, marked key or layout
 * raises the revision, which press_key compares to tell whether a key did something.
 */
#include "helper/editor.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/wipe.h"

namespace tessarin::helper {

namespace {

// The symbols layout below shows these same characters. One placed on the layout but missing here
// would give a key that key_enabled reports as disabled.
constexpr std::u16string_view symbols = u"!#$()*+,-./:;=?@[]^_\uFF5B\uFF5D";

// Forty character keys per layout; a blank is a key without a character.
constexpr std::array<std::u16string_view, 3> layouts = {
    u"1234567890qwertyuiopasdfghjkl-zxcvbnm,./",
    u"1234567890QWERTYUIOPASDFGHJKL-ZXCVBNM,./",
    u"!#$()*+,-./:;=?@[]^_\uFF5B\uFF5D                  ",
};

// Since a blank marks an empty key, no character key can type a space; it reaches the text only
// through insert or the constructor.
constexpr char16_t blank_key = u' ';

// Plain range checks, because isalnum depends on the locale and is undefined for most values
// outside a byte.
bool ascii_alnum(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

}  // namespace

// The field's number is the index, so the limits must stand in the order of EditField.
std::size_t max_length(EditField field) {
  return editor_rules::field_limits[static_cast<std::size_t>(field)];
}

// The range test must come before the cast: U+10021 cut to sixteen bits would be 0x21, the allowed
// exclamation mark.
bool allowed_character(EditField field, char32_t c) {
  if (ascii_alnum(c)) return true;
  if (c == U' ') return field != EditField::password;
  return c <= 0xFFFF && symbols.find(static_cast<char16_t>(c)) != std::u16string_view::npos;
}

// A bad sequence yields one U+FFFD and skips a single byte, so decoding picks up again at the next
// readable character: the bytes E2 82 41 give U+FFFD, U+FFFD and A.
std::u32string decode_utf8(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if ((lead >> 5) == 0x6) {
      length = 2;
    } else if ((lead >> 4) == 0xE) {
      length = 3;
    } else if ((lead >> 3) == 0x1E) {
      length = 4;
    }
    // Either the byte cannot begin a character, or the text ends before the character does; the
    // second test also keeps the loop below from reading past the end.
    if (length == 0 || i + length > utf8.size()) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four.
    char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | static_cast<char32_t>(next & 0x3F);
    }
    if (!valid) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    out.push_back(c > 0xFFFF ? U'\uFFFD' : c);
    i += length;
  }
  return out;
}

// Each unit is encoded alone, so surrogate pairs are not joined. U+FF5B takes the three-byte
// branch and becomes EF BD 9B.
std::string encode_utf8(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    const auto c = static_cast<unsigned>(unit);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

Editor::Editor(EditField field, std::string_view text_utf8) : field_(field) {
  // A stored text that no longer fits the rules is cut back to what does.
  for (const char32_t c : decode_utf8(text_utf8)) {
    // Only kept characters count towards the limit, so refused ones in a stored text take no room
    // from those after them.
    if (text_.size() >= max_length(field_)) break;
    if (allowed_character(field_, c)) text_.push_back(static_cast<char16_t>(c));
  }
  start_ = end_ = text_.size();
}

Editor::~Editor() {
  // A short string lives inside the object, where its allocator never sees it, so the buffer is
  // wiped here by hand. The extra unit is the terminator's place.
  wipe_bytes(text_.data(), (text_.capacity() + 1) * sizeof(char16_t));
}

Editor::Editor(Editor&& other) noexcept
    : field_(other.field_),
      text_(std::move(other.text_)),
      start_(other.start_),
      end_(other.end_),
      key_(other.key_),
      layout_(other.layout_),
      revision_(other.revision_) {
  // Moving a short string copies its characters and may leave them in the source, so the source is
  // wiped as well, then cleared to a valid empty text.
  wipe_bytes(other.text_.data(), (other.text_.capacity() + 1) * sizeof(char16_t));
  other.text_.clear();
}

Editor& Editor::operator=(Editor&& other) noexcept {
  // Without this test a self-move would wipe the text it is meant to keep.
  if (this != &other) {
    wipe_bytes(text_.data(), (text_.capacity() + 1) * sizeof(char16_t));
    field_ = other.field_;
    text_ = std::move(other.text_);
    start_ = other.start_;
    end_ = other.end_;
    key_ = other.key_;
    layout_ = other.layout_;
    revision_ = other.revision_;
    wipe_bytes(other.text_.data(), (other.text_.capacity() + 1) * sizeof(char16_t));
    other.text_.clear();
  }
  return *this;
}

std::string Editor::text_utf8() const {
  if (field_ == EditField::password) return {};
  return encode_utf8(std::u16string_view(text_.data(), text_.size()));
}

SecretString Editor::secret() const {
  if (field_ != EditField::password) return {};
  // Password characters are ASCII, one byte each.
  SecretString::Storage bytes;
  // Reserving the full length first means the buffer does not grow while it is filled, which would
  // move the characters from one block to another.
  bytes.reserve(text_.size());
  for (const char16_t c : text_) bytes.push_back(static_cast<char>(c));
  SecretString secret(std::string_view(bytes.data(), bytes.size()));
  wipe_bytes(bytes.data(), bytes.capacity() + 1);
  return secret;
}

// Selected characters count as free because insert replaces them: with a limit of 16, a full text
// and 3 selected, the room is 3.
std::size_t Editor::room() const {
  return max_length(field_) - (text_.size() - (end_ - start_));
}

std::string Editor::insert(std::string_view utf8) {
  const std::u32string typed = decode_utf8(utf8);
  Text kept;
  bool refused = false;
  bool cut = false;
  const std::size_t space = room();
  // The loop runs on after the space is used up, so a refused character further along is still
  // noticed; a refusal takes precedence over a cut in the note returned.
  for (const char32_t c : typed) {
    if (!allowed_character(field_, c)) {
      refused = true;
    } else if (kept.size() < space) {
      kept.push_back(static_cast<char16_t>(c));
    } else {
      cut = true;
    }
  }
  // A password must be exactly what was typed: a part of it is refused whole.
  if (field_ == EditField::password && (refused || cut)) {
    wipe_bytes(kept.data(), (kept.capacity() + 1) * sizeof(char16_t));
    return refused ? "A password takes only letters, digits and the listed symbols: nothing was "
                     "inserted"
                   : "A password holds at most " + std::to_string(max_length(field_)) +
                         " characters: nothing was inserted";
  }
  // An empty insert is a cut: it removes the selection.
  if (!kept.empty() || start_ != end_) {
    text_.replace(start_, end_ - start_, kept);
    // The caret ends up behind the inserted text, with nothing selected.
    start_ = end_ = start_ + kept.size();
    changed();
  }
  wipe_bytes(kept.data(), (kept.capacity() + 1) * sizeof(char16_t));
  if (refused) return "Only letters, digits and the listed symbols can be used";
  if (cut) return "No more characters fit";
  return {};
}

void Editor::erase_back() {
  if (start_ == end_) {
    if (start_ == 0) return;
    // With nothing selected, the selection is widened by one character to the left, so one erase
    // serves both cases.
    --start_;
  }
  text_.erase(start_, end_ - start_);
  end_ = start_;
  changed();
}

void Editor::erase_forward() {
  if (start_ == end_) {
    if (end_ == text_.size()) return;
    ++end_;
  }
  text_.erase(start_, end_ - start_);
  end_ = start_;
  changed();
}

void Editor::caret_left() {
  // A selection collapses to its near end without a further step: from 2 to 5, left gives 2 and
  // caret_right gives 5.
  if (start_ != end_) {
    end_ = start_;
  } else if (start_ > 0) {
    start_ = end_ = start_ - 1;
  } else {
    return;
  }
  changed();
}

void Editor::caret_right() {
  if (start_ != end_) {
    start_ = end_;
  } else if (end_ < text_.size()) {
    start_ = end_ = end_ + 1;
  } else {
    return;
  }
  changed();
}

void Editor::set_selection(std::int64_t start, std::int64_t end) {
  const auto length = static_cast<std::int64_t>(text_.size());
  // Clamping is done on signed values, before the cast, so a negative position becomes 0 and not a
  // huge one. With 5 characters, the pair 9 and -1 becomes 5 and 0, then is swapped to 0 and 5.
  start = std::clamp<std::int64_t>(start, 0, length);
  end = std::clamp<std::int64_t>(end, 0, length);
  if (start > end) std::swap(start, end);
  const auto new_start = static_cast<std::size_t>(start);
  const auto new_end = static_cast<std::size_t>(end);
  // An unchanged selection must not raise the revision, or a mere repeat would look like an edit.
  if (new_start == start_ && new_end == end_) return;
  start_ = new_start;
  end_ = new_end;
  changed();
}

// Adding the row or column count before the remainder keeps it from going negative. From key 39,
// down gives column 9 and key 44; up from there starts at column 8 and gives key 38. Left from key
// 40 wraps to key 44.
void Editor::move_key(int dx, int dy) {
  int row = key_ < 40 ? key_ / 10 : 4;
  // A wide key stands for its left column when moving up or down.
  int column = key_ < 40 ? key_ % 10 : (key_ - 40) * 2;
  if (dx != 0) {
    if (row == 4) {
      const int wide = ((key_ - 40) + dx + 5) % 5;
      column = wide * 2;
    } else {
      column = (column + dx + 10) % 10;
    }
  }
  if (dy != 0) row = (row + dy + 5) % 5;
  select_key(row == 4 ? 40 + column / 2 : row * 10 + column);
}

void Editor::select_key(int key) {
  if (key < 0 || key >= key_count || key == key_) return;
  key_ = key;
  changed();
}

void Editor::toggle_shift() {
  if (layout_ == KeyLayout::symbols) return;
  layout_ = layout_ == KeyLayout::upper ? KeyLayout::lower : KeyLayout::upper;
  changed();
}

void Editor::toggle_symbols() {
  // Leaving the symbols leads to upper case, even when lower case was in use before.
  layout_ = layout_ == KeyLayout::symbols ? KeyLayout::upper : KeyLayout::symbols;
  changed();
}

// Acts on the given key without moving the marked one; a disabled or unknown key does nothing.
Editor::Press Editor::press_key(int key) {
  if (key < 0 || key >= key_count || !key_enabled(key)) return Press::nothing;
  const std::uint64_t before = revision_;
  switch (key) {
    case key_shift:
      toggle_shift();
      break;
    case key_symbols:
      toggle_symbols();
      break;
    case key_left:
      caret_left();
      break;
    case key_right:
      caret_right();
      break;
    case key_done:
      return Press::done;
    default: {
      const char16_t c = layouts[static_cast<std::size_t>(layout_)][static_cast<std::size_t>(key)];
      // The note can be dropped: key_enabled has already checked that the character is allowed and
      // that there is room.
      insert(encode_utf8(std::u16string_view(&c, 1)));
      break;
    }
  }
  return revision_ != before ? Press::changed : Press::nothing;
}

// The views point into string literals, so they stay valid after the layout changes.
std::u16string_view Editor::caption(int key) const {
  if (key < 0 || key >= key_count) return {};
  switch (key) {
    case key_shift:
      return u"Aa";
    case key_symbols:
      return layout_ == KeyLayout::symbols ? u"ABC" : u"Sym";
    case key_left:
      return u"\u2190";
    case key_right:
      return u"\u2192";
    case key_done:
      return u"Done";
    default:
      break;
  }
  const auto& keys = layouts[static_cast<std::size_t>(layout_)];
  const auto at = static_cast<std::size_t>(key);
  if (keys[at] == blank_key) return {};
  return keys.substr(at, 1);
}

bool Editor::key_enabled(int key) const {
  switch (key) {
    case key_shift:
      return layout_ != KeyLayout::symbols;
    case key_symbols:
    case key_done:
      return true;
    case key_left:
      return start_ != end_ || start_ > 0;
    case key_right:
      return start_ != end_ || end_ < text_.size();
    default:
      break;
  }
  // An empty key or a number out of range has an empty caption and so counts as disabled. In a
  // full text, character keys work only while something is selected.
  const auto text = caption(key);
  return text.size() == 1 && allowed_character(field_, text[0]) && room() > 0;
}

nlohmann::json Editor::state() const {
  nlohmann::json keys = nlohmann::json::array();
  for (int key = 0; key < key_count; ++key) {
    keys.push_back({{"label", encode_utf8(caption(key))}, {"enabled", key_enabled(key)}});
  }
  // One star per character keeps the start and end positions right for the text shown.
  const std::string shown = field_ == EditField::password
                                ? std::string(text_.size(), '*')
                                : encode_utf8(std::u16string_view(text_.data(), text_.size()));
  return {
      {"field", static_cast<int>(field_)},
      {"text", shown},
      {"start", start_},
      {"end", end_},
      {"revision", revision_},
      {"key", key_},
      {"keys", std::move(keys)},
  };
}

}  // namespace tessarin::helper
