#include "host/native_update/trusted_comment.h"

#include <optional>

namespace tessarin::native_update {

namespace {

// The value of the one field called `name`; nothing when it is missing or
// given twice, as either way the comment does not say one thing.
std::optional<std::string_view> field(std::string_view comment, std::string_view name) {
  std::optional<std::string_view> found;
  for (;;) {
    const auto end = comment.find('\t');
    const std::string_view each = comment.substr(0, end);
    const auto colon = each.find(':');
    if (colon != std::string_view::npos && each.substr(0, colon) == name) {
      if (found) return std::nullopt;
      found = each.substr(colon + 1);
    }
    if (end == std::string_view::npos) return found;
    comment.remove_prefix(end + 1);
  }
}

}  // namespace

Result<void> check_trusted_comment(std::string_view comment, std::string_view manifest_version,
                                   const Version& running, std::string_view target) {
  const auto version = field(comment, "version");
  if (!version || *version != manifest_version) return fail(signature_for_another_version);
  const auto parsed = parse_version(*version);
  if (!parsed || *parsed <= running) return fail(signature_for_another_version);

  const auto signed_target = field(comment, "target");
  if (!signed_target || *signed_target != target) return fail(signature_for_another_target);
  return {};
}

}  // namespace tessarin::native_update
