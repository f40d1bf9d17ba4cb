// Build tool: turns a folder (the document's build output) into a C++ table
// of path, content type and bytes.
//   generate <input-folder> <output.cpp>
// The output is rewritten only when its text changes, so an unchanged
// document costs no recompile.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/content_types.h"

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(fs::file_size(path), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// Bytes as a string literal, in pieces of bounded line length. Octal escapes
// always take three digits, so a following digit never joins them.
void write_literal(std::ostream& out, std::string_view bytes) {
  constexpr std::size_t line_bytes = 96;
  out << "\"";
  std::size_t on_line = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (on_line >= line_bytes) {
      out << "\"\n    \"";
      on_line = 0;
    }
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out << escape;
    }
    ++on_line;
  }
  out << "\"";
}

struct Entry {
  std::string path;
  std::string content_type;
  fs::path source;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: generate <input-folder> <output.cpp>\n", stderr);
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = argv[2];

  std::vector<Entry> entries;
  std::vector<std::string> skipped;
  for (const auto& item : fs::recursive_directory_iterator(input)) {
    if (!item.is_regular_file()) continue;
    const std::string path = item.path().lexically_relative(input).generic_string();
    const auto type = tessarin::host::content_type_for(path);
    if (!type) {
      skipped.push_back(path);
      continue;
    }
    entries.push_back({path, std::string(*type), item.path()});
  }
  // The origin looks paths up by binary search.
  std::ranges::sort(entries, {}, &Entry::path);
  std::ranges::sort(skipped);
  if (std::ranges::find(entries, std::string("index.html"), &Entry::path) == entries.end()) {
    std::fprintf(stderr, "generate: %s has no index.html\n", input.c_str());
    return 1;
  }

  std::ostringstream text;
  text << "// Generated from the document's build output; do not edit.\n";
  for (const auto& path : skipped) text << "// Not served (no content type): " << path << "\n";
  text << "#include \"host/embedded_assets.h\"\n\nnamespace tessarin::host {\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    text << "constexpr char file_" << i << "[] =\n    ";
    write_literal(text, read_bytes(entries[i].source));
    text << ";\n\n";
  }
  text << "constexpr EmbeddedAsset table[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    text << "    {";
    write_literal(text, entries[i].path);
    text << ", \"" << entries[i].content_type << "\", {file_" << i << ", sizeof file_" << i
         << " - 1}},\n";
  }
  text << "};\n\n}  // namespace\n\n"
       << "std::span<const EmbeddedAsset> embedded_assets() { return table; }\n\n"
       << "}  // namespace tessarin::host\n";

  const std::string generated = text.str();
  if (fs::exists(output) && read_bytes(output) == generated) return 0;
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << generated;
  out.close();
  if (!out) {
    std::fprintf(stderr, "generate: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
