#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/url.hpp"
#include "src/allow_navigation.hpp"

namespace {

class RecordingOpener : public shell::UrlOpener {
 public:
  explicit RecordingOpener(bool fail = false) : fail_(fail) {}
  shell::Result<void> open_url(const std::string& url) override {
    opened.push_back(url);
    if (fail_) return shell::Error{"no handler"};
    return {};
  }
  std::vector<std::string> opened;

 private:
  bool fail_;
};

TEST(NavigationPolicy, Table) {
  struct Case {
    const char* url;
    bool proceed;
    const char* opened;  // what the browser is asked to open, or nullptr
  };
  const Case cases[] = {
      // The bundle and the web platform's own kinds of address stay.
      {"app://localhost/index.html", true, nullptr},
      {"app://localhost/velmor-zirir/index.html?demo#x", true, nullptr},
      {"asset://localhost/a.png", true, nullptr},
      {"about:blank", true, nullptr},
      {"about:srcdoc", true, nullptr},
      {"blob:app://localhost/7d3f-11", true, nullptr},
      {"data:text/html,<p>hi</p>", true, nullptr},
      // No host.
      {"mailto:someone@example.com", true, nullptr},
      {"tel:+491234", true, nullptr},
      {"file:///tmp/x.html", true, nullptr},
      // Local hosts, any port.
      {"http://localhost/", true, nullptr},
      {"http://localhost:8080/x", true, nullptr},
      {"https://app.localhost/", true, nullptr},
      {"http://a.b.localhost:9/", true, nullptr},
      {"HTTP://LOCALHOST:1/", true, nullptr},
      {"http://Velmor.LocalHost/", true, nullptr},
      // Everything else on the web goes to the browser, whole text included.
      {"https://example.com/path/a?q=1&r=2#frag", false, "https://example.com/path/a?q=1&r=2#frag"},
      {"HTTPS://Example.COM/Path?Q#F", false, "https://example.com/Path?Q#F"},
      {"http://localhost.example.com/", false, "http://localhost.example.com/"},
      {"http://notlocalhost/", false, "http://notlocalhost/"},
      {"http://localhost.evil/", false, "http://localhost.evil/"},
      {"http://127.0.0.1:8080/", false, "http://127.0.0.1:8080/"},
      {"https://[::1]/x", false, "https://[::1]/x"},
      // Other schemes with an outside host proceed.
      {"ftp://ftp.example.com/file.txt", true, nullptr},
      {"ws://example.com/socket", true, nullptr},
  };
  for (const auto& c : cases) {
    auto url = shell::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    RecordingOpener opener;
    EXPECT_EQ(allow_navigation(*url, opener), c.proceed) << c.url;
    if (c.opened) {
      EXPECT_EQ(opener.opened, std::vector<std::string>{c.opened}) << c.url;
    } else {
      EXPECT_TRUE(opener.opened.empty()) << c.url;
    }
  }
}

// What the window does with an address as the web view hands it over: an address that cannot
// be parsed is cancelled before the policy is asked.
TEST(NavigationPolicy, HostileAddresses) {
  enum Outcome { Stays, Cancelled, Browser };
  struct Case {
    std::string text;
    Outcome outcome;
    const char* opened;  // for Browser: exactly what the browser is asked to open
  };
  const std::string very_long = "https://example.com/" + std::string(1 << 20, 'a');
  const Case cases[] = {
      // Addresses without a host whose path starts with "//".
      {"foo:/.//x", Stays, nullptr},
      {"data:/.//x", Stays, nullptr},
      {"http:/.//x", Browser, "http://.//x"},
      // Invalid escapes: parsed leniently, sent on as written.
      {"http://example.com/%zz", Browser, "http://example.com/%zz"},
      {"https://example.com/?q=50%", Browser, "https://example.com/?q=50%"},
      {"https://example.com/%%%#%", Browser, "https://example.com/%%%#%"},
      {"http://%zz/", Cancelled, nullptr},
      // IDN and look-alikes of the local host.
      {"http://b\xC3\xBC" "cher.example/", Browser, "http://xn--bcher-kva.example/"},
      {"http://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83" "alhost/", Stays, nullptr},
      {"http://localhost./", Browser, "http://localhost./"},
      {"http://localhost\xE3\x80\x82/", Browser, "http://localhost./"},
      {"http://LOCALHOST.evil.example/", Browser, "http://localhost.evil.example/"},
      {"http://evil.example%2Elocalhost/", Stays, nullptr},
      {"http://localhost%00.example/", Cancelled, nullptr},
      {"http://\xD0\xBE" "calhost/", Browser, "http://xn--calhost-8ig/"},
      // Hosts hidden in user information, backslashes and numbers.
      {"https://localhost@example.com/", Browser, "https://localhost@example.com/"},
      {"https://example.com\\@localhost/", Browser, "https://example.com/@localhost/"},
      {"https://example.com\\.localhost/", Browser, "https://example.com/.localhost/"},
      {"http:\\\\example.com\\x", Browser, "http://example.com/x"},
      {"http://0x7f000001/", Browser, "http://127.0.0.1/"},
      {"http://[::ffff:7f00:1]/", Browser, "http://[::ffff:7f00:1]/"},
      // Spaces, controls and NUL.
      {" https://example.com/a b ", Browser, "https://example.com/a%20b"},
      {"https://exa\tmple.com/\n", Browser, "https://example.com/"},
      {"https://exa mple.com/", Cancelled, nullptr},
      {std::string("https://example.com/\0x", 22), Browser, "https://example.com/%00x"},
      {std::string("https://exa\0mple.com/", 21), Cancelled, nullptr},
      {"https://example.com/\xFF\xFE", Browser, "https://example.com/%EF%BF%BD%EF%BF%BD"},
      // Unparseable addresses never load.
      {"http://", Cancelled, nullptr},
      {"https://example.com:99999/", Cancelled, nullptr},
      {"https://[::1/", Cancelled, nullptr},
      {"not an address", Cancelled, nullptr},
      {"", Cancelled, nullptr},
      // Very long.
      {very_long, Browser, very_long.c_str()},
  };
  for (const auto& c : cases) {
    RecordingOpener opener;
    auto url = shell::parse_url(c.text);
    bool stays = url && allow_navigation(*url, opener);
    std::string label = c.text.substr(0, 80);
    EXPECT_EQ(stays, c.outcome == Stays) << label;
    if (c.outcome == Browser) {
      EXPECT_EQ(opener.opened, std::vector<std::string>{c.opened}) << label;
    } else {
      EXPECT_TRUE(opener.opened.empty()) << label;
    }
  }
}

// On the shell's own scheme the window goes only where the bundle answers; every other address
// there is cancelled and opens nothing, whatever route the page takes to it.
TEST(NavigationPolicy, TheShellsSchemeOnlyWhereTheBundleAnswers) {
  struct Case {
    const char* url;
    bool stays;
  };
  const Case cases[] = {
      {"app://localhost/velmor-zirir/index.html", true},
      {"app://localhost/index.html?demo#x", true},
      {"app://localhost/no/such/page", true},  // answered with the root page
      {"app://LOCALHOST/velmor-zirir/index.html", true},
      {"app://LocalHost/velmor-zirir/index.html", true},
      {"APP://localhost/", true},
      {"app://user@localhost/velmor-zirir/index.html", true},
      {"app://evil.com/velmor-zirir/index.html", false},
      {"app://example.com/x", false},  // a scheme-relative link, resolved against the page
      {"app:localhost/velmor-zirir/index.html", false},
      {"app:/localhost/velmor-zirir/index.html", false},
      {"app:///localhost/velmor-zirir/index.html", false},
      {"app://localhost:99/velmor-zirir/index.html", false},
      {"app://localhost:0/", false},
      {"app://localhost./velmor-zirir/index.html", false},
      {"app://app.localhost/velmor-zirir/index.html", false},
      {"app://localhost%2f@evil/x", false},
      {"app://localhost%2F@evil/x", false},
      {"app://%6Cocalhost/velmor-zirir/index.html", false},
      {"app://localhost.evil/", false},
      {"app:", false},
  };
  for (const auto& c : cases) {
    auto url = shell::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    RecordingOpener opener;
    EXPECT_EQ(allow_navigation(*url, opener), c.stays) << c.url;
    EXPECT_TRUE(opener.opened.empty()) << c.url;
  }
}

TEST(NavigationPolicy, CancelsEvenWhenTheBrowserCannotBeOpened) {
  RecordingOpener failing(true);
  auto url = shell::parse_url("https://example.com/");
  EXPECT_FALSE(allow_navigation(*url, failing));
  EXPECT_EQ(failing.opened.size(), 1u);
}

TEST(NavigationPolicy, SameAnswerEveryTime) {
  RecordingOpener opener;
  auto url = shell::parse_url("https://example.com/a");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(allow_navigation(*url, opener));
  EXPECT_EQ(opener.opened.size(), 3u);
}

TEST(Url, Parsing) {
  struct Case {
    const char* text;
    const char* scheme;
    std::optional<std::string> host;
    int port;
    const char* serialised;
  };
  const Case cases[] = {
      {"HTTPS://Example.COM:443/A?B#C", "https", "example.com", -1, "https://example.com/A?B#C"},
      {"https://example.com:8443/", "https", "example.com", 8443, "https://example.com:8443/"},
      {"http://[::1]:8080/", "http", "[::1]", 8080, "http://[::1]:8080/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http", "[::1]", -1, "http://[::1]/"},
      {"http://[::ffff:127.0.0.1]/", "http", "[::ffff:7f00:1]", -1, "http://[::ffff:7f00:1]/"},
      {"http://127.0.0.1/", "http", "127.0.0.1", -1, "http://127.0.0.1/"},
      {"http://0x7f.1/", "http", "127.0.0.1", -1, "http://127.0.0.1/"},
      {"http://2130706433/", "http", "127.0.0.1", -1, "http://127.0.0.1/"},
      {"mailto:a@b.example", "mailto", std::nullopt, -1, "mailto:a@b.example"},
      {"file:///tmp/x", "file", std::nullopt, -1, "file:///tmp/x"},
      {"file://localhost/tmp/x", "file", std::nullopt, -1, "file:///tmp/x"},
      {"about:blank", "about", std::nullopt, -1, "about:blank"},
      {"app://localhost/index.html", "app", "localhost", -1, "app://localhost/index.html"},
      {"app://localhost:9/index.html", "app", "localhost", 9, "app://localhost:9/index.html"},
      {"app://LocalHost/x", "app", "LocalHost", -1, "app://LocalHost/x"},
      // Escapes stay as written, valid or not; what must be escaped is.
      {"https://example.com/a%20b", "https", "example.com", -1, "https://example.com/a%20b"},
      {"http://example.com/%zz", "http", "example.com", -1, "http://example.com/%zz"},
      {"https://example.com/?q=50%", "https", "example.com", -1, "https://example.com/?q=50%"},
      {"https://example.com/a b?c d#e f", "https", "example.com", -1,
       "https://example.com/a%20b?c%20d#e%20f"},
      {"https://example.com/\xC3\xA4?'", "https", "example.com", -1, "https://example.com/%C3%A4?%27"},
      {"https://example.com/\xFF", "https", "example.com", -1, "https://example.com/%EF%BF%BD"},
      {"https://example.com/a^b`c{d}?'#`", "https", "example.com", -1,
       "https://example.com/a%5Eb%60c%7Bd%7D?%27#%60"},
      // Paths are normalised; one that would start with "//" keeps a "/." in front.
      {"foo:/.//x", "foo", std::nullopt, -1, "foo:/.//x"},
      {"data:/.//x", "data", std::nullopt, -1, "data:/.//x"},
      {"foo:/a/../..//x", "foo", std::nullopt, -1, "foo:/.//x"},
      {"http://example.com/a/./b/../%2e%2E/c", "http", "example.com", -1, "http://example.com/c"},
      {"http:\\\\example.com\\a", "http", "example.com", -1, "http://example.com/a"},
      {"http:example.com", "http", "example.com", -1, "http://example.com/"},
      // Tabs and newlines anywhere, controls and spaces at the ends, are dropped.
      {" \t\x01https://exa\nmple.com/\r ", "https", "example.com", -1, "https://example.com/"},
      {"https://user:pa:ss@example.com/", "https", "example.com", -1,
       "https://user:pa%3Ass@example.com/"},
      {"https://a@b@example.com/", "https", "example.com", -1, "https://a%40b@example.com/"},
      // Hosts: escapes decoded, IDN to ASCII.
      {"http://%6C%6Fcalhost/", "http", "localhost", -1, "http://localhost/"},
      {"http://b\xC3\xBC" "cher.example/", "http", "xn--bcher-kva.example", -1,
       "http://xn--bcher-kva.example/"},
      {"http://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83" "alhost/", "http", "localhost", -1,
       "http://localhost/"},
      {"http://localhost\xE3\x80\x82/", "http", "localhost.", -1, "http://localhost./"},
      {"http:/1\xC3\xA4.2.3.4../x", "http", "xn--1-0fa.2.3.4..", -1, "http://xn--1-0fa.2.3.4../x"},
  };
  for (const auto& c : cases) {
    auto u = shell::parse_url(c.text);
    ASSERT_TRUE(u) << c.text;
    EXPECT_EQ(u->scheme, c.scheme) << c.text;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->port, c.port) << c.text;
    EXPECT_EQ(u->text, c.serialised) << c.text;
    // The web view hands over serialised addresses: reading one again changes nothing.
    EXPECT_EQ(shell::parse_url(u->text)->text, u->text) << c.text;
  }
  for (const char* bad :
       {"", "no scheme here", "://x", "1http://x", "http://", "http:///", "http://user@/",
        "http://:80/", "http://exa mple.com/", "http://example.com:65536/", "http://example.com:8o/",
        "http://[::1/", "http://[1:2:3:4:5:6:7:8:9]/", "http://[::1]x/", "http://1.2.3.256/",
        "http://0x100000000/", "http://1.2.3.4.5/", "http://exa%00mple.com/", "http://%zz/",
        "http://ex%25ample.com/", "http://\xFF/", "http://ex<ample.com/", "foo://ho st/",
        "foo://:1/"})
    EXPECT_FALSE(shell::parse_url(bad)) << bad;
}

}  // namespace
