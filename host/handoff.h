#pragma once

#include <cstddef>
#include <memory>

#include "core/failable_lock.h"
#include "core/json_text.h"
#include "core/json_tree.h"
#include "core/result.h"
#include "host/ui_bundle/install.h"

namespace tessarin::host {

// The small value that a document stores before it reloads and the reloaded
// document takes back, kept as its compact JSON text; null when none is
// stored.
using DraftLock = FailableLock<JsonText>;
std::shared_ptr<DraftLock> make_draft();

inline constexpr std::size_t max_draft_bytes = 8192;

// Stores the draft in place of the stored one; null. A draft whose compact
// text (object members in byte order of their keys) exceeds the bound leaves
// the stored one as it was.
Result<JsonText> handoff(DraftLock& drafts, json::Value draft);

// The reloaded document reports in: confirms the installed UI bundle, then
// takes the stored draft out, leaving null in its place.
Result<JsonText> resume(BundleSlot& bundles, DraftLock& drafts);

}  // namespace tessarin::host
