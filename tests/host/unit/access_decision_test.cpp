/*
 * Unit tests for shell::decide_access and its helpers, run over the fixture context's capability
 * set and over hand-built sets. A table of command names, window labels and local or remote pages
 * pins each verdict. A replaced global operator new counts allocations to show that the granted
 * path makes none. Further tests pin grant matching, which URLs count as local pages, and the
 * refusal text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "fixture.hpp"
#include "shell/ipc/access_decision.hpp"
#include "shell/origin.hpp"
#include "src/build_context.hpp"

// Counts allocations on this thread while asked to, so a test can show a path makes none.
// The replacements pair malloc with free; GCC cannot see that through them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// thread_local, so allocations made by other threads never reach the count.
thread_local bool g_counting = false;
thread_local int g_allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (g_counting) ++g_allocations;
  // malloc(0) may return null, so a zero size is raised to one to avoid a false bad_alloc.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form must also free, since every block came from malloc.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using shell::Verdict;

TEST(AccessDecision, Table) {
  const auto set = build_context(fixture_bundle).capabilities;
  struct Case {
    const char* name;
    const char* window;
    bool local;
    Verdict verdict;
  };
  // A name whose "plugin:" prefix differs in case is not treated as a plugin command, so for a
  // local page it gets the application's verdict.
  const Case cases[] = {
      {"plugin:window|inner_size", "main", true, Verdict::kBuiltin},
      {"plugin:window|internal_toggle_maximize", "main", true, Verdict::kBuiltin},
      {"plugin:webview|get_all_webviews", "main", true, Verdict::kBuiltin},
      {"plugin:opener|open_url", "main", true, Verdict::kBuiltin},
      {"plugin:opener|reveal_item_in_dir", "main", true, Verdict::kBuiltin},
      {"plugin:tray|new", "main", true, Verdict::kBuiltin},
      {"plugin:window|close", "main", true, Verdict::kRefused},
      {"plugin:window|set_position", "main", true, Verdict::kRefused},
      {"plugin:window|set_size", "main", true, Verdict::kRefused},
      {"plugin:window|set_title", "main", true, Verdict::kRefused},
      {"plugin:window|toggle_maximize", "main", true, Verdict::kRefused},
      {"plugin:webview|create_webview", "main", true, Verdict::kRefused},
      {"plugin:webview|print", "main", true, Verdict::kRefused},
      {"plugin:opener|open_path", "main", true, Verdict::kRefused},
      {"plugin:window|no_such_query", "main", true, Verdict::kRefused},
      {"plugin:nobody|nothing", "main", true, Verdict::kRefused},
      {"plugin:window", "main", true, Verdict::kRefused},
      {"plugin:", "main", true, Verdict::kRefused},
      {"PLUGIN:window|inner_size", "main", true, Verdict::kApplication},
      // window labels match whole and case-sensitively
      {"plugin:window|inner_size", "Main", true, Verdict::kRefused},
      {"plugin:window|inner_size", "main ", true, Verdict::kRefused},
      {"plugin:window|inner_size", "main2", true, Verdict::kRefused},
      {"plugin:window|inner_size", "", true, Verdict::kRefused},
      // remote pages get no built-in command
      {"plugin:window|inner_size", "main", false, Verdict::kRefused},
      {"plugin:opener|open_url", "main", false, Verdict::kRefused},
      // the application's commands: straight through for local pages, refused for remote ones
      {"wk_fetch", "main", true, Verdict::kApplication},
      {"wk_fetch", "other", true, Verdict::kApplication},
      {"WK_FETCH", "main", true, Verdict::kApplication},
      {"wk_fetch", "main", false, Verdict::kRefused},
      {"anything", "main", false, Verdict::kRefused},
      // fetching queued channel data is never subject to the set
      {"plugin:channel|fetch", "main", false, Verdict::kBuiltin},
      {"plugin:channel|fetch", "other", true, Verdict::kBuiltin},
  };
  for (const auto& c : cases) {
    shell::CallSite site{c.window, c.window, {c.local, c.local ? "app://localhost/" : "http://localhost:9/"}};
    auto d = shell::decide_access(set, c.name, site);
    EXPECT_EQ(d.verdict, c.verdict) << c.name << " from " << c.window << (c.local ? " (local)" : " (remote)");
    // Every built-in verdict except channel fetch, which the set never governs, must come with
    // exactly the one grant that allowed it.
    if (d.verdict == Verdict::kBuiltin && std::string_view(c.name) != shell::kChannelFetchCommand) {
      EXPECT_EQ(d.grants.count, 1u) << c.name;
    }
  }
}

TEST(AccessDecision, TheGrantedPathAllocatesNothing) {
  const auto set = build_context(fixture_bundle).capabilities;
  const shell::CallSite site{"main", "main", {true, "app://localhost/velmor-zirir/index.html"}};
  const std::string name = "plugin:window|inner_size";
  // Counting starts only after name and site are built, so only decide_access itself is measured.
  g_allocations = 0;
  g_counting = true;
  auto d = shell::decide_access(set, name, site);
  g_counting = false;
  EXPECT_EQ(d.verdict, Verdict::kBuiltin);
  EXPECT_EQ(g_allocations, 0);
}

TEST(AccessDecision, GrantsMatchContextAndLabels) {
  shell::CapabilitySet set;
  shell::CommandGrant remote;
  // The first context field marks the grant as one for remote pages. Only webview patterns are
  // set, so the window label "win" is never checked. Each false case changes one thing: host,
  // locality or webview label.
  remote.context = {true, "https://example.com/*"};
  remote.webview_patterns = {"side-*"};
  set.allow("plugin:x|y", remote);
  auto site = [](const char* label, bool local, const char* url) {
    return shell::CallSite{"win", label, {local, url}};
  };
  EXPECT_TRUE(shell::matching_grants(set, "plugin:x|y", site("side-1", false, "https://example.com/a")));
  EXPECT_FALSE(shell::matching_grants(set, "plugin:x|y", site("side-1", false, "https://example.org/a")));
  EXPECT_FALSE(shell::matching_grants(set, "plugin:x|y", site("side-1", true, "https://example.com/a")));
  EXPECT_FALSE(shell::matching_grants(set, "plugin:x|y", site("main", false, "https://example.com/a")));
}

TEST(AccessDecision, LocalPages) {
  struct Case {
    const char* url;
    bool local;
  };
  // Only the app scheme with host localhost or app.localhost counts. An escaped slash before @, a
  // missing host, other schemes, and data: and about: pages are not local.
  const Case cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost/velmor-zirir/index.html?demo#x", true},
      {"app://app.localhost/x", true},
      // Hosts compare without regard to ASCII case, as the web view compares origins.
      {"app://LOCALHOST/", true},
      {"app://LocalHost/velmor-zirir/index.html", true},
      {"app://APP.LOCALHOST/x", true},
      {"app://localhost%2f@evil/x", false},
      {"app://other/", false},
      {"app://other.localhost/", false},
      {"http://localhost/", false},
      {"https://app.localhost/", false},
      {"data:text/html,<p>x</p>", false},
      {"about:blank", false},
      {"about:srcdoc", false},
      {"", false},
      {"app:///index.html", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::is_local_page(c.url), c.local) << c.url;
}

TEST(AccessDecision, RefusalText) {
  EXPECT_EQ(shell::not_allowed_text("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

}  // namespace
