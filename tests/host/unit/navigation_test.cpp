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
      {"HTTPS://Example.COM:443/A?B#C", "https", "example.com", 443, "https://example.com:443/A?B#C"},
      {"http://[::1]:8080/", "http", "[::1]", 8080, "http://[::1]:8080/"},
      {"http://127.0.0.1/", "http", "127.0.0.1", -1, "http://127.0.0.1/"},
      {"mailto:a@b.example", "mailto", std::nullopt, -1, "mailto:a@b.example"},
      {"file:///tmp/x", "file", std::nullopt, -1, "file:///tmp/x"},
      {"about:blank", "about", std::nullopt, -1, "about:blank"},
      {"app://localhost/index.html", "app", "localhost", -1, "app://localhost/index.html"},
      {"app://localhost:9/index.html", "app", "localhost", 9, "app://localhost:9/index.html"},
      {"https://example.com/a%20b", "https", "example.com", -1, "https://example.com/a%20b"},
  };
  for (const auto& c : cases) {
    auto u = shell::parse_url(c.text);
    ASSERT_TRUE(u) << c.text;
    EXPECT_EQ(u->scheme, c.scheme) << c.text;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->port, c.port) << c.text;
    EXPECT_EQ(u->text, c.serialised) << c.text;
  }
  for (const char* bad : {"", "no scheme here", "://x", "1http://x"})
    EXPECT_FALSE(shell::parse_url(bad)) << bad;
}

}  // namespace
