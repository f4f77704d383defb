/*
 * Pins the built-in command table's counts per family and the capability set the application
 * builds from the fixture bundle.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "fixture.hpp"
#include "shell/families/builtin_commands.hpp"
#include "src/build_context.hpp"

namespace {

TEST(CapabilitySet, FamiliesDefineAndGrantTheirCommands) {
  std::map<std::string, std::pair<int, int>> counts;  // family -> (defined, granted)
  std::set<std::string> names;
  for (const auto& c : shell::kBuiltinCommands) {
    auto& [defined, granted] = counts[std::string(c.family)];
    ++defined;
    granted += c.granted;
    // insert fails on a repeat, so each family and command pair must be defined once.
    EXPECT_TRUE(names.insert(shell::full_command_name(c.family, c.command)).second)
        << "twice: " << c.family << "|" << c.command;
  }
  const std::map<std::string, std::pair<int, int>> expected{
      {"app", {16, 8}},     {"event", {4, 4}}, {"image", {5, 5}},     {"menu", {22, 22}},
      {"path", {8, 8}},     {"resources", {1, 1}}, {"tray", {12, 12}}, {"webview", {18, 4}},
      {"window", {79, 28}}, {"opener", {3, 2}},
  };
  EXPECT_EQ(counts, expected);
}

TEST(CapabilitySet, TheApplicationsSet) {
  auto set = build_context(fixture_bundle).capabilities;
  // 94 matches the sum of the granted counts above: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28 + 2.
  EXPECT_EQ(set.allowed_table().size(), 94u);
  EXPECT_TRUE(set.denied_table().empty());
  EXPECT_TRUE(std::is_sorted(set.allowed_table().begin(), set.allowed_table().end(),
                             [](auto& a, auto& b) { return a.first < b.first; }));
  // Each entry has one grant: local pages only, window "main", no webview patterns and no
  // per-grant scope.
  for (const auto& [name, grants] : set.allowed_table()) {
    ASSERT_EQ(grants.size(), 1u) << name;
    EXPECT_FALSE(grants[0].context.remote) << name;
    EXPECT_EQ(grants[0].window_patterns, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(grants[0].webview_patterns.empty()) << name;
    EXPECT_FALSE(grants[0].scope) << name;
  }
  const shell::ScopeLists* opener = set.global_scope("opener");
  ASSERT_TRUE(opener);
  EXPECT_EQ(opener->allow, (std::vector<nlohmann::json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}},
                                                        {{"url", "http://*"}}, {{"url", "https://*"}}}));
  EXPECT_TRUE(opener->deny.empty());
  EXPECT_FALSE(set.global_scope("window"));
  EXPECT_FALSE(set.app_declares_permissions());
  // wk_fetch has no entry; decide_access still lets it through for local pages as an application
  // command.
  EXPECT_TRUE(set.allowed("wk_fetch").empty()) << "the application's own command is named nowhere";
}

}  // namespace
