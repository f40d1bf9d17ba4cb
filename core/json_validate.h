#pragma once

#include <functional>
#include <string>

#include <simdjson.h>

namespace tessarin::json {

// Makes sure `text` has the spare capacity that the parser reads past the end.
void reserve_padding(std::string& text);

using ElementUse = std::function<void(simdjson::dom::element root)>;

// Parses text (its padding reserved) and, when it is exactly one JSON value in
// valid UTF-8 nested at most max_json_depth containers deep, calls `use` with
// its root while the parse is alive. Returns whether it was valid.
bool parse_padded(simdjson::dom::parser& parser, const std::string& text, const ElementUse& use);
// The same with this thread's parser.
bool parse_padded(const std::string& text, const ElementUse& use);

// A parser that keeps the depth limit above.
simdjson::dom::parser make_parser();

}  // namespace tessarin::json
