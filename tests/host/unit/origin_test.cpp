#include <gtest/gtest.h>

#include <string>

#include "shell/platform.hpp"
#include "shell/origin.hpp"

namespace {

// The backend serves the bundle where the shell's rules look for it.
TEST(Origin, TheBackendServesTheAppOrigin) {
  EXPECT_EQ(shell::backend_bundle_origin(), std::string(shell::kAppScheme) + "://" + shell::kAppHost);
}

TEST(Origin, LocalHosts) {
  struct Case {
    const char* host;
    bool local;
  };
  // localhost and its subdomains pass in any letter case; an empty label, a trailing dot, a
  // lookalike suffix and loopback IP literals do not.
  const Case cases[] = {
      {"localhost", true},      {"LocalHost", true},       {"app.localhost", true},
      {"a.b.LOCALHOST", true},  {".localhost", false},     {"xlocalhost", false},
      {"localhost.", false},    {"localhost.evil", false}, {"", false},
      {"127.0.0.1", false},     {"[::1]", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_local_host(c.host), c.local) << c.host;
}

}  // namespace
