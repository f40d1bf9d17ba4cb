// Release addresses: only credential-free HTTPS, and the placeholders that
// the facility fills in.
#include "host/native_update/release_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarin::native_update {
namespace {

TEST(ReleaseUrl, OnlyCredentialFreeHttpsPasses) {
  struct Case {
    std::string url;
    const char* error;  // nullptr: accepted
  };
  const char* invalid = invalid_release_url;
  const char* https_only = credential_free_https_required;
  const std::vector<Case> cases = {
      {"https://releases.example.test/tessarin/latest.json", nullptr},
      {"https://127.0.0.1:8443/{{target}}/{{current_version}}", nullptr},
      {"https://[::1]/latest.json", nullptr},
      {"HTTPS://releases.example.test/", nullptr},   // the scheme is case-blind
      {"https://@releases.example.test/", nullptr},  // an empty user name is none
      {"https://:@releases.example.test/", nullptr},

      {"not a url", invalid},
      {"", invalid},
      {"https://", invalid},
      {"/latest.json", invalid},
      {"https://host name/", invalid},
      {"https://releases.example.test:99999/", invalid},
      {std::string("https://releases.example.test/\0x", 31), invalid},

      {"http://releases.example.test/latest.json", https_only},
      {"ftp://releases.example.test/latest.json", https_only},
      {"file:///etc/passwd", https_only},
      {"httpss://releases.example.test/", https_only},
      {"https://operator@releases.example.test/", https_only},
      {"https://operator:secret@releases.example.test/", https_only},
      {"https://:secret@releases.example.test/", https_only},
      {"http://operator:secret@releases.example.test/", https_only},
  };
  for (const auto& c : cases) {
    const auto checked = check_release_url(c.url);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << c.url << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.url;
      EXPECT_EQ(checked.error(), c.error) << c.url;
    }
  }
}

TEST(ReleaseUrl, PlaceholdersAreFilledEverywhereAndNothingElse) {
  const Placeholders values{.current_version = "0.1.0",
                            .target = "linux-x86_64",
                            .arch = "x86_64",
                            .bundle_type = "installer"};
  struct Case {
    const char* url;
    const char* filled;
  };
  const std::vector<Case> cases = {
      {"https://h/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}",
       "https://h/linux-x86_64/x86_64/0.1.0?kind=installer"},
      {"https://h/{{target}}{{target}}", "https://h/linux-x86_64linux-x86_64"},
      {"https://h/{{ target }}/{{Target}}/{{unknown}}/{target}",
       "https://h/{{ target }}/{{Target}}/{{unknown}}/{target}"},
      {"https://h/{{{{arch}}}}", "https://h/{{x86_64}}"},
      {"https://h/{{arch", "https://h/{{arch"},
  };
  for (const auto& [url, filled] : cases) EXPECT_EQ(fill_placeholders(url, values), filled) << url;
}

}  // namespace
}  // namespace tessarin::native_update
