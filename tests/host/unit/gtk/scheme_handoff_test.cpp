/*
 * Table test for scheme_handoff. Each URL is parsed with parse_url, and its scheme decides whether
 * the webview shows it, hands it to the system, or drops it. Matching ignores case, as HTTP and
 * MailTo show, but needs the whole scheme, so mailtox is dropped.
 */
#include <gtest/gtest.h>

#include "shell/gtk/scheme_handoff.hpp"
#include "shell/url.hpp"

namespace {

using shell::SchemeHandoff;

TEST(SchemeHandoff, Table) {
  struct Case {
    const char* url;
    SchemeHandoff handoff;
  };
  const Case cases[] = {
      {"app://localhost/velmor-zirir/index.html", SchemeHandoff::show},
      {"https://example.com/", SchemeHandoff::show},
      {"HTTP://localhost:8080/", SchemeHandoff::show},
      {"about:blank", SchemeHandoff::show},
      {"data:text/html,x", SchemeHandoff::show},
      {"blob:app://localhost/0f1e", SchemeHandoff::show},
      {"file:///tmp/x", SchemeHandoff::show},
      {"mailto:someone@example.com", SchemeHandoff::system},
      {"MailTo:someone@example.com", SchemeHandoff::system},
      {"tel:+49301234", SchemeHandoff::system},
      {"ftp://example.com/file", SchemeHandoff::drop},
      {"sms:+49301234", SchemeHandoff::drop},
      {"asset://localhost/index.html", SchemeHandoff::drop},
      {"javascript:alert(1)", SchemeHandoff::drop},
      {"webcal://example.com/x.ics", SchemeHandoff::drop},
      {"mailtox:someone@example.com", SchemeHandoff::drop},
      {"foo:/.//x", SchemeHandoff::drop},
  };
  // Every row must parse, so the table tests only the decision and never a parse failure.
  for (const auto& c : cases) {
    auto url = shell::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(shell::scheme_handoff(url->scheme), c.handoff) << c.url;
  }
}

}  // namespace
