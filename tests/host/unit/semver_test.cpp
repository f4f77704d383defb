/*
 * Checks shell::parse_version on accepted strings, comparing each number and the pre-release and
 * build identifier lists and requiring to_string to give back the exact input, then checks that
 * malformed strings are refused.
 */
#include <gtest/gtest.h>

#include "shell/semver.hpp"

namespace {

TEST(Semver, ParsesValidVersions) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  const Case cases[] = {
      {"1.0.0", 1, 0, 0, {}, {}},
      {"0.10.200", 0, 10, 200, {}, {}},
      {"1.2.3-alpha.1", 1, 2, 3, {"alpha", "1"}, {}},
      {"1.2.3+build.5", 1, 2, 3, {}, {"build", "5"}},
      {"1.2.3-rc.0+sha.00ab", 1, 2, 3, {"rc", "0"}, {"sha", "00ab"}},
      {"1.2.3-x-y", 1, 2, 3, {"x-y"}, {}},
  };
  for (const auto& c : cases) {
    auto v = shell::parse_version(c.text);
    // ASSERT ends the test on a failed parse, so v is never dereferenced empty.
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(Semver, RejectsInvalidVersions) {
  // Leading zeros fail in numbers and in pre-release ("1.0.0-01") but pass in build ("00ab"
  // above); empty identifiers, spaces and non-ASCII also fail.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "a.b.c", "1.0.0-",
                           "1.0.0+", "1.0.0-01", "1.0.0-a..b", "1.0.0 ", " 1.0.0", "v1.0.0",
                           "1.0.0-ä", "-1.0.0", "1..0"})
    EXPECT_FALSE(shell::parse_version(text)) << '"' << text << '"';
}

}  // namespace
