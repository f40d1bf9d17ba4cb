#pragma once

namespace tessarin::link {

// A dead ssh client must give an error text, not end the program.
void ignore_sigpipe();

}  // namespace tessarin::link
