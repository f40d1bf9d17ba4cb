#pragma once

#include <span>

#include "host/ui_bundle/serve.h"

namespace tessarin::host {

// The document's build output compiled into the program, sorted by path.
// Generated at build time (host/embedded_assets/), so the program runs from
// one file.
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace tessarin::host
