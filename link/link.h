#pragma once

// The link as a whole, for its users: the connection to a helper, the slot
// that holds it, the early first connection, the bridge commands and the
// SIGPIPE setting, each in its own header.
#include "link/early_link.h"
#include "link/link_commands.h"
#include "link/link_slot.h"
#include "link/session_link.h"
#include "link/sigpipe.h"
