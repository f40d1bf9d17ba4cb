#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret_string.h"

namespace tessarin::json {

// A JSON value read by our own small reader, for the arguments the document
// sends: they may hold what the operator typed (a password, a pasted game
// password). Every byte of text it keeps lives in storage that is zeroed
// before it is released, and the reader makes no copy of its input elsewhere
// (no block buffers, no token strings). Numbers keep the text they were
// written with, whatever their range.
class Tree;

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

class Value {
 public:
  Kind kind() const noexcept;
  bool is(Kind kind) const noexcept { return this->kind() == kind; }
  // A string's bytes once unescaped, a number's text as written, "true" or
  // "false", "null"; empty for containers.
  std::string_view text() const noexcept;
  // An object's member of that name; when a name repeats, its last value, as
  // a map would keep it.
  std::optional<Value> find(std::string_view key) const noexcept;
  // An array's elements, or an object's keys and values in turn: the first,
  // then each one's next.
  std::optional<Value> first_child() const noexcept;
  std::optional<Value> next() const noexcept;

 private:
  friend class Tree;
  Value(const Tree& tree, std::uint32_t index, std::uint32_t limit)
      : tree_(&tree), index_(index), limit_(limit) {}
  const Tree* tree_;
  std::uint32_t index_;
  std::uint32_t limit_;  // the end of its parent's subtree
};

class Tree {
 public:
  enum class Failure { invalid, too_deep };
  struct Read;

  // Reads text that is exactly one JSON value (whitespace around it allowed),
  // in valid UTF-8, nested at most `max_depth` containers deep.
  static Read read(std::string_view text, std::size_t max_depth);

  Tree() = default;
  Tree(Tree&&) noexcept = default;
  Tree& operator=(Tree&&) noexcept = default;
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  Value root() const noexcept { return Value(*this, 0, static_cast<std::uint32_t>(nodes_.size())); }

 private:
  friend class Value;
  friend class Reader;
  struct Node {
    Kind kind;
    std::uint32_t offset;  // of its text in bytes_
    std::uint32_t size;
    std::uint32_t end;  // one past the last node of its subtree
  };
  std::vector<Node> nodes_;
  SecretString::Storage bytes_;
};

struct Tree::Read {
  std::optional<Tree> tree;
  Failure failure = Failure::invalid;  // when there is no tree
};

// Writes a value as compact JSON, object members in byte order of their keys
// at every level (one member per key, the last), strings with standard
// escaping and raw UTF-8, numbers as written. `put` takes each piece and
// answers false to stop the writing.
template <class Put>
bool write_compact(Value value, Put&& put);

// Standard JSON escaping of valid UTF-8, quotes included.
template <class Put>
bool write_string(std::string_view text, Put&& put) {
  if (!put("\"")) return false;
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    if (!put(text.substr(run, i - run))) return false;
    run = i + 1;
    std::string_view escape;
    char unicode[6] = {'\\', 'u', '0', '0', 0, 0};
    switch (c) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\b':
        escape = "\\b";
        break;
      case '\f':
        escape = "\\f";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        unicode[4] = hex[c >> 4];
        unicode[5] = hex[c & 0xF];
        escape = std::string_view(unicode, sizeof unicode);
      }
    }
    if (!put(escape)) return false;
  }
  return put(text.substr(run)) && put("\"");
}

namespace detail {
// An object's members as (key, value), in the order they are written: by
// key, one per key.
std::vector<std::pair<Value, Value>> written_members(Value object);
}  // namespace detail

template <class Put>
bool write_compact(Value value, Put&& put) {
  const Kind kind = value.kind();
  if (kind == Kind::string) return write_string(value.text(), put);
  if (kind != Kind::object && kind != Kind::array) return put(value.text());
  if (!put(kind == Kind::object ? "{" : "[")) return false;
  bool first = true;
  if (kind == Kind::object) {
    for (const auto& [key, member] : detail::written_members(value)) {
      if (!first && !put(",")) return false;
      first = false;
      if (!write_string(key.text(), put) || !put(":") || !write_compact(member, put)) return false;
    }
  } else {
    for (auto element = value.first_child(); element; element = element->next()) {
      if (!first && !put(",")) return false;
      first = false;
      if (!write_compact(*element, put)) return false;
    }
  }
  return put(kind == Kind::object ? "}" : "]");
}

}  // namespace tessarin::json
