#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "helper/settings_store.h"
#include "helper/tests/session_fixture.h"

namespace tessarin::helper {

// A folder with the store and small scripts standing in for a server's
// commands.
class ServerFolder {
 public:
  std::string script(const std::string& name, const std::string& body) const {
    const std::string path = folder_.path() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0700);
    return path;
  }
  std::string path(const std::string& name) const { return folder_.path() + "/" + name; }
  SettingsStore store() const { return SettingsStore(path("settings.json"), path("draft.json")); }

 private:
  ScratchFolder folder_;
};

}  // namespace tessarin::helper
