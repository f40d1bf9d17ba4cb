#pragma once

#include <string_view>

#include "core/result.h"
#include "host/native_update/version.h"

namespace tessarin::native_update {

inline constexpr const char* signature_for_another_version =
    "Installer signature is for another version";
inline constexpr const char* signature_for_another_target =
    "Installer signature is for another target";

// What a release signs into its trusted comment: tab-separated fields
// "version:<release version>", "file:<installer name>" and "target:<target>".
// The comment is only as good as the signature that covers it, so this is
// read after verify_signature has passed.
//
// The installer belongs to the release the manifest offers when the signed
// version is exactly the manifest's, newer than the running one, and the
// signed target is this build's: a correctly signed installer of an older
// release or another machine is refused.
Result<void> check_trusted_comment(std::string_view comment, std::string_view manifest_version,
                                   const Version& running, std::string_view target);

}  // namespace tessarin::native_update
