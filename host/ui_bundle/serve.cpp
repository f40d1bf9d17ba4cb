#include "host/ui_bundle/serve.h"

#include <algorithm>

namespace tessarin::host {

namespace {

// Every answer of the origin carries the policy: a page from a UI bundle gets
// it as surely as the embedded one.
std::string policy_for(const std::string& origin) {
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; connect-src " +
         origin + "; object-src 'none'; frame-src 'none'";
}

// The origin serves from memory and a bundle can replace any path at any
// moment, so the web view must not keep copies.
constexpr std::string_view no_store = "no-store";

AssetResponse not_found(const std::string& policy) {
  AssetResponse response;
  response.status = 404;
  response.content_type = "text/plain; charset=utf-8";
  response.headers = {{"Content-Security-Policy", policy},
                      {"Cache-Control", std::string(no_store)}};
  response.body = std::string_view("Not found");
  return response;
}

}  // namespace

AssetOrigin::AssetOrigin(std::string scheme, std::string host,
                         std::span<const EmbeddedAsset> embedded, ResponseHook hook)
    : scheme_(std::move(scheme)),
      host_(std::move(host)),
      embedded_(embedded),
      hook_(std::move(hook)),
      policy_(policy_for(origin())) {}

std::string AssetOrigin::origin() const {
  return scheme_ + "://" + host_;
}

std::string AssetOrigin::url(std::string_view path) const {
  return origin() + "/" + std::string(path);
}

std::optional<std::string> AssetOrigin::request_path(std::string_view uri) const {
  const std::string prefix = origin();
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  // "scheme://hostname/..." must not pass as "scheme://host" + "name/...".
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
  if (rest.empty()) return std::string("index.html");
  return std::string(rest);
}

const EmbeddedAsset* AssetOrigin::find_embedded(std::string_view path) const {
  const auto found = std::ranges::lower_bound(embedded_, path, {}, &EmbeddedAsset::path);
  return found != embedded_.end() && found->path == path ? &*found : nullptr;
}

AssetResponse AssetOrigin::serve(std::string_view uri) const {
  const auto path = request_path(uri);
  if (!path) return not_found(policy_);

  AssetResponse response = not_found(policy_);
  if (const EmbeddedAsset* asset = find_embedded(*path)) {
    response.status = 200;
    response.content_type = std::string(asset->content_type);
    response.body = asset->bytes;
  }
  if (!hook_) return response;

  // The hook replaces status, type and body; the headers of the prepared
  // answer stay.
  auto replacement = hook_(*path);
  if (!replacement) return response;
  response.status = 200;
  response.content_type = std::move(replacement->content_type);
  response.body = std::move(replacement->bytes);
  return response;
}

}  // namespace tessarin::host
