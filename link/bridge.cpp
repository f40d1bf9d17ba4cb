#include "link/bridge.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/json_tree.h"
#include "core/json_validate.h"
#include "link/response_scratch.h"

namespace tessarin::link {

namespace {

constexpr std::size_t initial_request_capacity = 128;

// Writes compact JSON into a wiping buffer and stops once the text can no
// longer fit, so an oversized request never grows the buffer much past the limit.
class CompactWriter {
 public:
  explicit CompactWriter(RequestLine& out) : out_(out) {}

  bool over_limit() const noexcept { return over_; }

  void value(const nlohmann::json& v) {
    if (over_) return;
    using Type = nlohmann::json::value_t;
    switch (v.type()) {
      case Type::object: {
        put("{");
        bool first = true;
        for (const auto& [key, member] : v.items()) {
          if (!first) put(",");
          first = false;
          string(key);
          put(":");
          value(member);
        }
        put("}");
        break;
      }
      case Type::array: {
        put("[");
        bool first = true;
        for (const auto& element : v) {
          if (!first) put(",");
          first = false;
          value(element);
        }
        put("]");
        break;
      }
      case Type::string:
        string(v.get_ref<const std::string&>());
        break;
      case Type::boolean:
        put(v.get<bool>() ? "true" : "false");
        break;
      case Type::number_integer:
        number(v.get<std::int64_t>());
        break;
      case Type::number_unsigned:
        number(v.get<std::uint64_t>());
        break;
      case Type::number_float:
        floating(v.get<double>());
        break;
      default:  // null, and kinds that parsed JSON never holds
        put("null");
        break;
    }
  }

 public:
  void put(std::string_view text) {
    if (over_) return;
    if (out_.size() + text.size() > max_request_json) {
      over_ = true;
      return;
    }
    out_.append(text);
  }

 private:
  template <class Integer>
  void number(Integer n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  void floating(double d) {
    if (!std::isfinite(d)) return put("null");
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, d).ptr;
    put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  // Strings of a parsed value are valid UTF-8 and pass through as raw bytes.
  void string(std::string_view s) {
    json::write_string(s, [this](std::string_view piece) {
      put(piece);
      return !over_;
    });
  }

  RequestLine& out_;
  bool over_ = false;
};

// Moves past the string that starts at `pos` (its opening quote); the text has
// been validated, so the closing quote exists.
std::size_t skip_string(std::string_view text, std::size_t pos) {
  for (std::size_t at = pos + 1;;) {
    const auto* quote =
        static_cast<const char*>(std::memchr(text.data() + at, '"', text.size() - at));
    const auto q = static_cast<std::size_t>(quote - text.data());
    std::size_t backslashes = 0;
    while (q - backslashes > pos && text[q - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return q + 1;
    at = q + 1;
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  return pos;
}

std::size_t skip_value(std::string_view text, std::size_t pos) {
  const char first = text[pos];
  if (first == '"') return skip_string(text, pos);
  if (first != '{' && first != '[') {
    while (pos < text.size() && !is_space(text[pos]) && text[pos] != ',' && text[pos] != '}' &&
           text[pos] != ']') {
      ++pos;
    }
    return pos;
  }
  std::size_t depth = 0;
  do {
    const char c = text[pos];
    if (c == '"') {
      pos = skip_string(text, pos);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
    ++pos;
  } while (depth != 0);
  return pos;
}

// Where the value of the member with the given position sits in the text of a
// validated object.
std::pair<std::size_t, std::size_t> member_value_span(std::string_view text,
                                                      std::size_t member_index) {
  std::size_t pos = skip_space(text, 0) + 1;  // past '{'
  for (std::size_t member = 0;; ++member) {
    pos = skip_space(text, pos);
    pos = skip_space(text, skip_string(text, pos)) + 1;  // key, then ':'
    const std::size_t begin = skip_space(text, pos);
    const std::size_t end = skip_value(text, begin);
    if (member == member_index) return {begin, end - begin};
    pos = skip_space(text, end) + 1;  // past ','
  }
}

void append_padded(std::string& response, std::span<const char> bytes) {
  const std::size_t needed = response.size() + bytes.size() + simdjson::SIMDJSON_PADDING;
  if (needed > response.capacity()) response.reserve(std::max(needed, response.capacity() * 2));
  response.append(bytes.data(), bytes.size());
}

}  // namespace

Result<RequestLine> encode_request(const nlohmann::json& request) {
  RequestLine line(initial_request_capacity);
  CompactWriter writer(line);
  writer.value(request);
  if (writer.over_limit()) return fail(errors::request_too_large);
  line.push_back('\n');
  return line;
}

Result<RequestLine> encode_request(const json::Value& request) {
  RequestLine line(initial_request_capacity);
  CompactWriter writer(line);
  json::write_compact(request, [&writer](std::string_view piece) {
    writer.put(piece);
    return !writer.over_limit();
  });
  if (writer.over_limit()) return fail(errors::request_too_large);
  line.push_back('\n');
  return line;
}

namespace {

Result<JsonText> decode_line(simdjson::dom::parser* parser, std::string line,
                             std::shared_ptr<detail::ResponseScratch> home) {
  // Whatever the outcome, the line's storage goes back for the next response.
  const auto done = [&](Result<JsonText> result) {
    if (home) home->give_back(line);
    return result;
  };
  json::reserve_padding(line);

  // What the envelope says, read while the parse is alive.
  std::optional<std::string> failure;
  std::optional<std::size_t> value_member;
  const auto read_envelope = [&](simdjson::dom::element root) {
    simdjson::dom::object envelope;
    if (root.get_object().get(envelope) != simdjson::SUCCESS) {
      failure = errors::request_failed;
      return;
    }
    bool ok = false;
    if (envelope["ok"].get_bool().get(ok) != simdjson::SUCCESS || !ok) {
      std::string_view error;
      failure = envelope["error"].get_string().get(error) == simdjson::SUCCESS
                    ? std::string(error)
                    : std::string(errors::request_failed);
      return;
    }
    // The first member named "value" (keys compared unescaped).
    std::size_t index = 0;
    for (const auto field : envelope) {
      if (field.key == "value") {
        value_member = index;
        return;
      }
      ++index;
    }
  };
  const bool valid = parser != nullptr ? json::parse_padded(*parser, line, read_envelope)
                                       : json::parse_padded(line, read_envelope);
  if (!valid) return done(fail(errors::invalid_response));
  if (failure) return done(fail(std::move(*failure)));
  if (!value_member) return done(JsonText());

  // The value is located in the text and handed on as the helper wrote it.
  const auto [begin, size] = member_value_span(line, *value_member);
  return JsonText::adopt_from(std::move(home), std::move(line), begin, size);
}

}  // namespace

Result<JsonText> decode_response(std::string line) {
  return decode_line(nullptr, std::move(line), nullptr);
}

namespace {

// Reads one response line into the link's spare buffer and decodes it.
// `accounted` turns true once the line feed has been consumed or the rest of
// the line has been added to what the helper owes.
Result<JsonText> read_line(BufferedReader& reader, const ProgressObserver& progress,
                           bool& accounted) {
  // The line goes into the link's spare buffer, which the value returns when
  // it is discarded: large responses then cost no fresh memory.
  const auto& scratch = reader.scratch();
  std::string response = scratch->take_spare();
  std::uint64_t reported = 0;
  for (;;) {
    auto available = reader.fill();
    if (!available) return fail(std::move(available.error()));
    if (available->empty()) break;

    // Only the newly available bytes are searched for the line feed.
    const auto* feed =
        static_cast<const char*>(std::memchr(available->data(), '\n', available->size()));
    const std::size_t take =
        feed != nullptr ? static_cast<std::size_t>(feed - available->data()) + 1 : available->size();
    if (take > reader.line_limit() - response.size()) {
      // Not held: the rest of the line is read past before the next exchange.
      reader.consume(take);
      if (feed == nullptr) reader.owe_one();
      accounted = true;
      scratch->give_back(response);
      return fail(errors::response_too_large);
    }
    append_padded(response, available->first(take));
    reader.consume(take);
    if (feed != nullptr) accounted = true;

    if (response.size() - reported >= progress_step) {
      reported = response.size();
      if (progress) progress(reported);
    }
    if (feed != nullptr) break;
  }
  if (response.empty() || response.back() != '\n') {
    scratch->give_back(response);
    return fail(errors::closed_early);
  }
  if (response.size() <= detail::kept_buffer_limit) {
    // Buffers a larger response left behind go back now.
    if (response.capacity() > detail::kept_buffer_limit) response.shrink_to_fit();
    if (scratch->parser.capacity() > detail::kept_buffer_limit) {
      scratch->parser = json::make_parser();
    }
  }
  return decode_line(&scratch->parser, std::move(response), scratch);
}

// Reads past the rest of one line without keeping it.
Result<void> skip_line(BufferedReader& reader) {
  for (;;) {
    auto available = reader.fill();
    if (!available) return fail(std::move(available.error()));
    if (available->empty()) return fail(errors::closed_early);
    const auto* feed =
        static_cast<const char*>(std::memchr(available->data(), '\n', available->size()));
    if (feed != nullptr) {
      reader.consume(static_cast<std::size_t>(feed - available->data()) + 1);
      return {};
    }
    reader.consume(available->size());
  }
}

}  // namespace

Result<JsonText> read_response(BufferedReader& reader, const ProgressObserver& progress) {
  bool accounted = false;
  try {
    auto result = read_line(reader, progress, accounted);
    // A failure before the line feed (a read that timed out, a stream that
    // ended) leaves the rest of this response owed.
    if (!accounted) reader.owe_one();
    return result;
  } catch (const std::bad_alloc&) {
    if (!accounted) reader.owe_one();
    return fail(errors::out_of_memory);
  } catch (const std::length_error&) {
    if (!accounted) reader.owe_one();
    return fail(errors::out_of_memory);
  } catch (...) {
    if (!accounted) reader.owe_one();
    throw;
  }
}

Result<void> settle_owed_responses(BufferedReader& reader) {
  while (reader.owed() > 0) {
    auto skipped = skip_line(reader);
    if (!skipped) return skipped;  // still owed; the next exchange tries again
    reader.settle_one();
  }
  return {};
}

Result<JsonText> exchange(ByteSink& sink, BufferedReader& reader, RequestLine& line,
                          const ProgressObserver& progress) {
  // Late answers to earlier requests are read past first; until they have
  // come, nothing is sent, so the helper is never more than one request ahead.
  if (auto settled = settle_owed_responses(reader); !settled) {
    line.wipe();
    return fail(std::move(settled.error()));
  }
  auto written = sink.write_all(std::span<const char>(line.data(), line.size()));
  line.wipe();
  if (!written) return fail(std::move(written.error()));
  if (auto flushed = sink.flush(); !flushed) return fail(std::move(flushed.error()));
  return read_response(reader, progress);
}

}  // namespace tessarin::link
