/*
 * Tests the link opener: glob_match over pattern and text pairs, in_scope over allowed and refused
 * addresses, and handle() on calls built by call_with, whose responder records into an Answer
 * whether and how the call was answered.
 */
#include <gtest/gtest.h>

#include "shell/plugins/opener.hpp"

namespace {

// A star matches any run of characters, including none, and several stars in a row act as one;
// matching is case-sensitive, so MAILTO:x fails mailto:*.
TEST(Opener, GlobMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"http://*", "http://example.com/", true}, {"http://*", "https://example.com/", false},
      {"mailto:*", "mailto:", true},             {"mailto:*", "MAILTO:x", false},
      {"a*c*e", "abcde", true},                  {"a*c*e", "abcd", false},
      {"main", "main", true},                    {"main", "main2", false},
      {"*", "", true},                           {"a**", "a", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(Opener, Scope) {
  shell::LinkOpener opener;
  for (const char* url : {"http://example.com", "https://example.com/a?b", "mailto:x@y.z", "tel:+49"})
    EXPECT_TRUE(opener.in_scope(url)) << url;
  for (const char* url : {"file:///etc/passwd", "ftp://example.com/", "javascript:alert(1)",
                          "HTTP://example.com", "smb://server/share", ""})
    EXPECT_FALSE(opener.in_scope(url)) << url;
}

struct Answer {
  bool answered = false, ok = false;
  nlohmann::json value;
};

// The responder captures a by reference, so the Answer must outlive the returned Invoke and every
// call to its responder.
shell::Invoke call_with(nlohmann::json args, Answer& a) {
  shell::Invoke call;
  call.args = std::move(args);
  call.responder = shell::Responder([&a](bool ok, nlohmann::json v) {
    a = {true, ok, std::move(v)};
  });
  return call;
}

TEST(Opener, RefusesAddressesOutsideItsScope) {
  shell::LinkOpener opener;
  Answer a;
  auto call = call_with({{"url", "file:///etc/passwd"}}, a);
  // handle() returns true because it took the command, while the answer itself reports the failure
  // with a text that names the refused address.
  EXPECT_TRUE(opener.handle("open_url", call));
  EXPECT_TRUE(a.answered);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "Not allowed to open url file:///etc/passwd");
}

TEST(Opener, RejectsBadArgumentsAndUnknownCommands) {
  shell::LinkOpener opener;
  Answer a;
  auto call = call_with({{"url", 5}}, a);
  EXPECT_TRUE(opener.handle("open_url", call));
  EXPECT_FALSE(a.ok);
  // An opener of no application has no window whose gate could let a launch through: it asks
  // the desktop for nothing, not even whether the path exists.
  Answer b;
  // The launch limit refuses reveal_item_in_dir and open_url alike, even for an address in scope,
  // and the refusal text only echoes the path it was given.
  auto reveal = call_with({{"path", "/no/such/file/anywhere"}}, b);
  EXPECT_TRUE(opener.handle("reveal_item_in_dir", reveal));
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.value, "Not revealing /no/such/file/anywhere: too many launches from this window");
  Answer d;
  auto open = call_with({{"url", "https://example.com/"}}, d);
  EXPECT_TRUE(opener.handle("open_url", open));
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.value, "Not opening url https://example.com/: too many launches from this window");
  Answer c;
  auto other = call_with({}, c);
  // A command the opener does not know makes handle() return false and leaves the responder
  // uncalled.
  EXPECT_FALSE(opener.handle("open_path", other));
  EXPECT_FALSE(c.answered) << "an untaken call is left for the shell to refuse";
}

}  // namespace
