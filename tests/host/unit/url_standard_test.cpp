// The URL Standard's own cases (tests/host/fixtures/url) against the address parser: every case
// the parser can meet on its own (no base, or an input that needs none) must fail where the
// standard fails and agree on scheme, host, port and serialised text where it succeeds, so that
// the navigation policy decides alike. The few cases left different are listed with their reason.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/url.hpp"
#include "src/allow_navigation.hpp"
#include "tests/host/unit/fixture.hpp"

namespace {

struct Difference {
  const char* input;
  const char* reason;
};

// Cases where the parser is known to decide otherwise than the standard. Each still differs
// (a fixed one must leave the list), and none keeps in the window what the standard refuses.
const Difference kDifferences[] = {
    {"ftp://%e2%98%83", "libidn2 holds symbols to IDNA 2008, which disallows U+2603; UTS #46 lets it pass"},
    {"https://%e2%98%83", "libidn2 holds symbols to IDNA 2008, which disallows U+2603; UTS #46 lets it pass"},
};

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// The input's scheme as the standard's scheme state reads it, lower case; empty without one.
std::string scheme_of(std::string_view input) {
  std::string s;
  for (char c : input) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (s.empty() && static_cast<unsigned char>(c) <= 0x20) continue;
    s += c;
  }
  std::size_t k = 0;
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return {};
  while (k < s.size() && (std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == '+' ||
                          s[k] == '-' || s[k] == '.'))
    ++k;
  if (k == s.size() || s[k] != ':') return {};
  std::string scheme = s.substr(0, k);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A special scheme followed by two slashes reads the same with or without a base.
  std::string_view rest = std::string_view(s).substr(k + 1);
  if (rest.size() >= 2 && (rest[0] == '/' || rest[0] == '\\') && (rest[1] == '/' || rest[1] == '\\'))
    scheme += "//";
  return scheme;
}

// Whether the input means the same with and without its base.
bool needs_no_base(const nlohmann::json& c) {
  if (c["base"].is_null()) return true;
  std::string scheme = scheme_of(c["input"].get<std::string>());
  if (scheme.empty()) return false;
  bool slashes = scheme.ends_with("//");
  if (slashes) scheme.resize(scheme.size() - 2);
  std::string base_scheme = scheme_of(c["base"].get<std::string>());
  if (base_scheme.ends_with("//")) base_scheme.resize(base_scheme.size() - 2);
  if (!is_special(scheme) || scheme != base_scheme) return true;
  return slashes && scheme != "file";
}

enum class Decision { Cancelled, Window, Browser };

const char* name(Decision d) {
  return d == Decision::Cancelled ? "cancelled" : d == Decision::Window ? "window" : "browser";
}

Decision decide(const std::optional<shell::Url>& url) {
  if (!url) return Decision::Cancelled;
  struct Recording : shell::UrlOpener {
    bool opened = false;
    shell::Result<void> open_url(const std::string&) override {
      opened = true;
      return {};
    }
  } opener;
  if (allow_navigation(*url, opener)) return Decision::Window;
  return opener.opened ? Decision::Browser : Decision::Cancelled;
}

// The standard's answer as the parser would give it.
std::optional<shell::Url> expected_url(const nlohmann::json& c) {
  if (c.contains("failure")) return std::nullopt;
  shell::Url u;
  u.scheme = c["protocol"].get<std::string>();
  u.scheme.pop_back();
  std::string host = c["hostname"].get<std::string>();
  if (!host.empty()) u.host = host;
  std::string port = c["port"].get<std::string>();
  u.port = port.empty() ? -1 : std::stoi(port);
  u.text = c["href"].get<std::string>();
  return u;
}

std::string describe(const std::optional<shell::Url>& u) {
  if (!u) return "failure";
  return u->scheme + " | " + u->host.value_or("(no host)") + " | " + std::to_string(u->port) +
         " | " + u->text;
}

TEST(UrlStandard, CasesWithoutABaseDecideAsTheStandardDoes) {
  auto data = nlohmann::json::parse(fixture::read(VELMOR_URL_DATA), nullptr, false);
  ASSERT_TRUE(data.is_array()) << VELMOR_URL_DATA;
  std::map<std::string, const char*> listed;
  for (const auto& d : kDifferences) listed[d.input] = d.reason;
  int run = 0, failures = 0, differing = 0;
  std::map<std::string, bool> listed_seen;
  for (const auto& c : data) {
    if (!c.is_object() || !needs_no_base(c)) continue;
    ++run;
    const std::string input = c["input"].get<std::string>();
    auto ours = shell::parse_url(input);
    auto theirs = expected_url(c);
    if (!theirs) ++failures;
    bool same = ours.has_value() == theirs.has_value();
    if (same && ours)
      same = ours->scheme == theirs->scheme && ours->host == theirs->host &&
             ours->port == theirs->port && ours->text == theirs->text;
    Decision d_ours = decide(ours), d_theirs = decide(theirs);
    auto it = listed.find(input);
    if (it == listed.end()) {
      EXPECT_TRUE(same) << "input " << nlohmann::json(input).dump() << "\n  standard: " << describe(theirs)
                        << "\n  parser:   " << describe(ours);
      continue;
    }
    ++differing;
    listed_seen[input] = true;
    EXPECT_FALSE(same) << nlohmann::json(input).dump() << " is listed as different but agrees now";
    // What the standard does not keep in the window, the parser does not keep either.
    if (d_ours == Decision::Window) {
      EXPECT_EQ(d_theirs, Decision::Window) << nlohmann::json(input).dump() << ": " << name(d_theirs)
                                            << " by the standard, kept in the window by the parser";
    }
  }
  for (const auto& d : kDifferences)
    EXPECT_TRUE(listed_seen.count(d.input)) << "listed difference not among the cases: " << d.input;
  // The file holds some 600 such cases, a third of them failures.
  EXPECT_GT(run, 500);
  EXPECT_GT(failures, 150);
  std::printf("%d cases run, %d of them failures by the standard, %d listed differences\n", run,
              failures, differing);
}

// Host names where an IDNA 2003 step decided otherwise than the standard, and the rules it
// left out (xn-- labels, joiners, bidi across labels); what the policy then does.
TEST(UrlStandard, InternationalHostNames) {
  struct Case {
    const char* input;
    std::optional<std::string> host;  // nothing: the parser refuses
    Decision decision;
  };
  const Case cases[] = {
      // "xn--" labels must decode to a valid label.
      {"http://xn--.localhost/", std::nullopt, Decision::Cancelled},
      {"http://a.xn--.localhost/", std::nullopt, Decision::Cancelled},
      {"http://xn--localhost/", std::nullopt, Decision::Cancelled},
      {"http://XN--LOCALHOST.localhost/", std::nullopt, Decision::Cancelled},
      {"http://xn--a.localhost/", std::nullopt, Decision::Cancelled},
      {"http://XN--BCHER-KVA.example/", "xn--bcher-kva.example", Decision::Browser},
      {"http://xn--bcher-kva.localhost/", "xn--bcher-kva.localhost", Decision::Window},
      // Joiners only where a script needs them; ignored characters vanish.
      {"http://l\u200Cocalhost/", std::nullopt, Decision::Cancelled},
      {"http://localhost\u200D/", std::nullopt, Decision::Cancelled},
      {"http://\u0915\u094D\u200D.example/", "xn--11b6iy14e.example", Decision::Browser},
      {"http://l\u00ADocalhost/", "localhost", Decision::Window},
      {"http://l\u200Bocalhost/", "localhost", Decision::Window},
      // Only four full stops separate labels.
      {"http://evil\u2024com\u2024localhost/", std::nullopt, Decision::Cancelled},
      {"http://evil\uFE52localhost/", std::nullopt, Decision::Cancelled},
      {"http://evil\uFF0Elocalhost/", "evil.localhost", Decision::Window},
      {"http://evil\uFF61localhost./", "evil.localhost.", Decision::Browser},
      // Mappings of UTS #46, non-transitional.
      {"http://\u03F2.example/", "xn--4xa.example", Decision::Browser},
      {"http://\u1E9E.example/", "xn--zca.example", Decision::Browser},
      {"http://fa\u00DF.localhost/", "xn--fa-hia.localhost", Decision::Window},
      {"http://LOCAL\u0048\u0301OST/", "xn--localhost-lif", Decision::Browser},
      {"http://u\u0308.example/", "xn--tda.example", Decision::Browser},
      // Bidi: every label of a name with right-to-left text.
      {"http://\u05D0.example/", "xn--4db.example", Decision::Browser},
      {"http://1.\u05D0.example/", std::nullopt, Decision::Cancelled},
      {"http://1\u00E0.\u05D0.localhost/", std::nullopt, Decision::Cancelled},
      {"http://\u05D0.a-.localhost/", std::nullopt, Decision::Cancelled},
      {"http://\u05D01\u0661.example/", std::nullopt, Decision::Cancelled},
      {"http://\u00FC\u0634.localhost/", std::nullopt, Decision::Cancelled},
      {"http://xn--4db.1a.localhost/", std::nullopt, Decision::Cancelled},
  };
  for (const auto& c : cases) {
    std::string input = nlohmann::json::parse(std::string("\"") + c.input + "\"").get<std::string>();
    auto u = shell::parse_url(input);
    EXPECT_EQ(u ? u->host : std::nullopt, c.host) << c.input;
    if (!c.host) {
      EXPECT_FALSE(u) << c.input;
    }
    EXPECT_STREQ(name(decide(u)), name(c.decision)) << c.input;
  }
}

}  // namespace
