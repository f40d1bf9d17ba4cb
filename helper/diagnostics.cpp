#include "helper/diagnostics.h"

#include <cstdio>

#include <syslog.h>
#if TESSARIN_HAVE_SD_JOURNAL
#include <systemd/sd-journal.h>
#endif

namespace tessarin::helper {

void diagnose(std::string_view text) {
  const int length = static_cast<int>(text.size());
  std::fprintf(stderr, "gui-session: %.*s\n", length, text.data());
#if TESSARIN_HAVE_SD_JOURNAL
  // The journal keeps who said it; MESSAGE is the text as it is.
  sd_journal_send("MESSAGE=%.*s", length, text.data(), "PRIORITY=%d", LOG_WARNING,
                  "SYSLOG_IDENTIFIER=gui-session", nullptr);
#else
  static const bool opened = [] {
    ::openlog("gui-session", LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
  ::syslog(LOG_WARNING, "%.*s", length, text.data());
#endif
}

}  // namespace tessarin::helper
