#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tessarin::host {

// One file of the asset set built into the program.
struct EmbeddedAsset {
  std::string_view path;  // relative, e.g. "assets/index-1A2B3C4D.js"
  std::string_view content_type;
  std::string_view bytes;  // lives as long as the program
};

// A file that replaces the embedded one of the same path (a UI bundle's).
struct ReplacementFile {
  std::string bytes;
  std::string content_type;
};

// The response hook: the replacement for a lookup key (see request_path), or
// nothing to keep the embedded file (or the not-found answer). Called on the
// window thread.
using ResponseHook = std::function<std::optional<ReplacementFile>(std::string_view path)>;

struct AssetResponse {
  int status = 404;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
  std::variant<std::string_view, std::string> body;          // static bytes or a copy

  std::string_view body_view() const {
    return std::visit([](const auto& bytes) { return std::string_view(bytes); }, body);
  }
};

// The application's asset origin: a custom scheme with one host name, serving
// the embedded set with the response hook in front of it. Every answer carries
// the content security policy and "no-store".
class AssetOrigin {
 public:
  AssetOrigin(std::string scheme, std::string host, std::span<const EmbeddedAsset> embedded,
              ResponseHook hook = {});

  const std::string& scheme() const noexcept { return scheme_; }
  std::string origin() const;                    // "scheme://host"
  std::string url(std::string_view path) const;  // origin + "/" + path
  const std::string& content_security_policy() const noexcept { return policy_; }

  // The answer to a request for `uri`. Another host name on our scheme is
  // another origin and gets the not-found answer.
  AssetResponse serve(std::string_view uri) const;

  // The lookup key of a request address, for the embedded set and the hook
  // alike: its path without query or fragment, leading "/" removed,
  // "index.html" when nothing is left; percent escapes stay as they are.
  // Empty when the address is not on this origin.
  std::optional<std::string> request_path(std::string_view uri) const;

 private:
  const EmbeddedAsset* find_embedded(std::string_view path) const;

  std::string scheme_;
  std::string host_;
  std::span<const EmbeddedAsset> embedded_;  // sorted by path
  ResponseHook hook_;
  std::string policy_;
};

}  // namespace tessarin::host
