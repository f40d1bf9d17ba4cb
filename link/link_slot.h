#pragma once

#include <memory>
#include <optional>

#include "core/failable_lock.h"
#include "link/session_link.h"

namespace tessarin::link {

// The program's one optional link behind the link lock.
using LinkSlot = FailableLock<std::optional<Link>>;
std::shared_ptr<LinkSlot> make_link_slot();

}  // namespace tessarin::link
