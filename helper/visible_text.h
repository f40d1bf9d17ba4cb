#pragma once

#include <string>
#include <string_view>

namespace tessarin::helper {

// `text` with every control character and every byte that is not UTF-8 shown
// as an escape ("\x1b", "\u009b"), so text from a command cannot move a
// terminal's cursor, recolour it or hide what follows when it is shown in a
// notice, in the journal or by --history. A backslash stays as it is.
std::string visible_text(std::string_view text);

}  // namespace tessarin::helper
