#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "shell/bundle/asset_protocol.hpp"

namespace {

const std::string kOrigin = "app://localhost";

// Query and fragment are dropped, leading and trailing slashes are trimmed and an empty path
// becomes index.html. Escapes are decoded: bytes that are not UTF-8 become U+FFFD, a bad escape
// such as %zz is kept as text, and %2F yields a real slash. Only one leading slash goes, so //x
// gives /x.
TEST(AssetProtocol, RequestPath) {
  struct Case {
    const char* url;
    const char* path;
  };
  const Case cases[] = {
      {"app://localhost", "index.html"},
      {"app://localhost/", "index.html"},
      {"app://localhost/?demo=1", "index.html"},
      {"app://localhost/#top", "index.html"},
      {"app://localhost/index.html", "index.html"},
      {"app://localhost/velmor-zirir/", "velmor-zirir"},
      {"app://localhost/velmor-zirir/index.html?demo#x", "velmor-zirir/index.html"},
      {"app://localhost/a/b/?q=/c/#/d/", "a/b"},
      {"app://localhost/assets/qv%2Dzoomhud.js", "assets/qv-zoomhud.js"},
      {"app://localhost/assets/gr%C3%BC%C3%9Fe.txt", "assets/grüße.txt"},
      {"app://localhost/bad%FFbyte", "bad\xEF\xBF\xBD" "byte"},
      {"app://localhost/cut%E2%82", "cut\xEF\xBF\xBD"},
      {"app://localhost/lone%80%80", "lone\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"app://localhost/pct%zz", "pct%zz"},
      {"app://localhost/%2F", "/"},
      {"app://localhost//x", "/x"},
      {"not an address", "index.html"},
      {"app://localhost?x=/y", "index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::request_path(c.url), c.path) << c.url;
}

// Backslashes become slashes, runs of slashes collapse, a trailing slash is dropped and one
// leading slash is added; dot segments stay as written.
TEST(AssetProtocol, KeysFromCandidates) {
  struct Case {
    const char* candidate;
    const char* key;
  };
  const Case cases[] = {
      {"index.html", "/index.html"},   {"a/b/c.js", "/a/b/c.js"}, {"a\\b\\c.js", "/a/b/c.js"},
      {"a//b///c", "/a/b/c"},          {"/a/b/", "/a/b"},         {"./a/../b", "/./a/../b"},
      {"", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::asset_key(c.candidate), c.key) << c.candidate;

  // Candidates are tried in order: the exact key, the key plus .html, the folder's index.html, and
  // the root page last.
  EXPECT_EQ(shell::candidate_keys("velmor-zirir"),
            (std::vector<std::string>{"/velmor-zirir", "/velmor-zirir.html",
                                      "/velmor-zirir/index.html", "/index.html"}));
}

TEST(AssetProtocol, AnswersRequestsFromTheBundle) {
  shell::AssetTable table(fixture_bundle);
  struct Case {
    const char* url;
    const char* key;
    const char* type;
  };
  // Keys match case-sensitively, so QV-ZOOMHUD.JS misses and gets the root page. A file without a
  // listed extension, such as notes or the web manifest, is served as text/html.
  const Case cases[] = {
      {"app://localhost/", "/index.html", "text/html"},
      {"app://localhost/index.html", "/index.html", "text/html"},
      {"app://localhost/?demo", "/index.html", "text/html"},
      {"app://localhost/#frag", "/index.html", "text/html"},
      {"app://localhost/velmor-zirir/", "/velmor-zirir/index.html", "text/html"},
      {"app://localhost/velmor-zirir", "/velmor-zirir/index.html", "text/html"},
      {"app://localhost/velmor-zirir/index", "/velmor-zirir/index.html", "text/html"},
      {"app://localhost/velmor-zirir/index.html?demo=1", "/velmor-zirir/index.html", "text/html"},
      {"app://localhost/velmor-zirir/manifest.webmanifest", "/velmor-zirir/manifest.webmanifest",
       "text/html"},
      {"app://localhost/assets/qv-zoomhud.js", "/assets/qv-zoomhud.js", "text/javascript"},
      {"app://localhost/assets/qv%2Dzoomhud.js", "/assets/qv-zoomhud.js", "text/javascript"},
      {"app://localhost/assets/velmor-apps.json", "/assets/velmor-apps.json", "application/json"},
      {"app://localhost/assets/icons/mark.png", "/assets/icons/mark.png", "image/png"},
      {"app://localhost/assets/benzin-400.woff", "/assets/benzin-400.woff",
       "application/font-woff"},
      {"app://localhost/assets/logo.svg", "/assets/logo.svg", "image/svg+xml"},
      {"app://localhost/assets/style.css", "/assets/style.css", "text/css"},
      {"app://localhost/assets%5Cstyle.css", "/assets/style.css", "text/css"},
      {"app://localhost/assets/gr%C3%BC%C3%9Fe.txt", "/assets/grüße.txt", "text/plain"},
      {"app://localhost/assets/notes", "/assets/notes", "text/html"},
      // Not in the bundle: the root page, recognised as HTML before the extension counts.
      {"app://localhost/assets/missing.js", "/index.html", "text/html"},
      {"app://localhost/assets/QV-ZOOMHUD.JS", "/index.html", "text/html"},
      {"app://localhost/nowhere/", "/index.html", "text/html"},
  };
  const auto files = fixture::files_under(VELMOR_FIXTURE_DIR);
  for (const auto& c : cases) {
    // Every answer must be 200, echo the origin passed in, and carry a body equal to the file on
    // disk under the resolved key.
    auto r = shell::answer_asset_request(table, c.url, kOrigin);
    EXPECT_EQ(r.status, 200) << c.url;
    EXPECT_EQ(r.key, c.key) << c.url;
    EXPECT_EQ(r.content_type, c.type) << c.url;
    EXPECT_EQ(r.allow_origin, kOrigin) << c.url;
    auto file = std::find_if(files.begin(), files.end(), [&](auto& f) { return f.first == c.key; });
    ASSERT_NE(file, files.end()) << c.key;
    EXPECT_EQ(r.body, file->second) << c.url;
  }
}

TEST(AssetProtocol, TheMakersOtherFilesAreNotCarriedAndGetTheRootPage) {
  // velmor_bundle leaves these files out, so each request falls back to the root page from the
  // dist folder.
  shell::AssetTable table(velmor_bundle);
  const std::string root = fixture::read(std::string(VELMOR_DIST_DIR) + "/index.html");
  for (const char* url :
       {"app://localhost/assets/velmor-apps.json", "app://localhost/assets/prices.json",
        "app://localhost/assets/fonts/benzin-400.woff",
        "app://localhost/assets/appicons/velmor-mail-180.png"}) {
    auto r = shell::answer_asset_request(table, url, kOrigin);
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_EQ(r.key, "/index.html") << url;
    EXPECT_EQ(r.content_type, "text/html") << url;
    EXPECT_EQ(r.body, root) << url;
  }
}

TEST(AssetProtocol, OnlyTheBundlesOwnHostIsServed) {
  shell::AssetTable table(fixture_bundle);
  // A port, a trailing dot, a percent-encoded or foreign host, a missing authority or another
  // scheme all yield 404 with an empty body and key; the root-page fallback does not apply.
  for (const char* url :
       {"app://evil/", "app://evil/index.html", "app://localhost:99/", "app://localhost:0/x",
        "app://localhost./", "app://app.localhost/", "app://localhost%2f@evil/x", "app:localhost/",
        "app:/localhost/", "app://localhost.evil/", "app://evil.localhost/", "app:///index.html",
        "app:/.//localhost/", "app:index.html", "http://localhost/", "asset://localhost/",
        "app://%6Cocalhost/", "", "not a url"}) {
    auto r = shell::answer_asset_request(table, url, kOrigin);
    EXPECT_EQ(r.status, 404) << url;
    EXPECT_EQ(r.body, "") << url;
    EXPECT_EQ(r.key, "") << url;
  }
  // Scheme and host compare case-insensitively and userinfo is ignored, so each of these reaches
  // the root page.
  for (const char* url : {"app://localhost/", "app://user@localhost/index.html", "APP://localhost",
                          "app://LOCALHOST/", "app://LocalHost/index.html"}) {
    auto r = shell::answer_asset_request(table, url, kOrigin);
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_EQ(r.key, "/index.html") << url;
  }
}

TEST(AssetProtocol, PagesMayFrameOnlyTheBundleAndData) {
  shell::AssetTable table(fixture_bundle);
  // The same frame policy is set on every answer, including the 404 for a foreign host.
  for (const char* url : {"app://localhost/velmor-zirir/", "app://localhost/assets/logo.svg", "app://evil/"})
    EXPECT_EQ(shell::answer_asset_request(table, url, kOrigin).frame_policy,
              "frame-src 'self' data:; object-src 'self' data:")
        << url;
}

// A hand-made table whose streams can be broken on purpose.
struct ManualTable {
  // keys and streams own the text that entries point into, so a ManualTable must outlive any
  // AssetTable built from its data.
  std::vector<std::string> keys;
  std::vector<std::string> streams;
  std::vector<shell::AssetEntry> entries;
  shell::phf::Index index;
  shell::AssetTableData data{};

  ManualTable(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [k, s] : files) {
      keys.push_back(k);
      streams.push_back(s);
    }
    index = *shell::phf::build(keys);
    entries.resize(keys.size());
    // Each entry goes into the slot the perfect-hash index assigned to its key, so lookups through
    // seed and disps land on it.
    for (std::size_t i = 0; i < keys.size(); ++i)
      entries[index.slot_of[i]] = {keys[i],
                                   reinterpret_cast<const unsigned char*>(streams[i].data()),
                                   streams[i].size()};
    // data is filled last, once every vector has its final size and its pointers no longer move.
    data = {index.seed, index.disps.data(), index.disps.size(), entries.data(), entries.size(),
            nullptr, 0};
  }
};

std::string brotli(const std::string& s) {
  // The buffer is the encoder's worst case plus a margin; n goes in as its size and comes back as
  // the number of bytes written.
  std::string out(BrotliEncoderMaxCompressedSize(s.size()) + 16, '\0');
  std::size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

TEST(AssetProtocol, UndecodableStreamFallsThroughToNextCandidate) {
  ManualTable t({{"/index.html", brotli("<!DOCTYPE html><p>root")},
                 {"/page.html", "this is not brotli"},
                 {"/page/index.html", brotli("<!DOCTYPE html><p>inner")}});
  shell::AssetTable table(t.data);
  // get fails on the undecodable stream, so answering "page" moves on from /page.html to
  // /page/index.html.
  EXPECT_FALSE(table.get("/page.html"));
  auto r = shell::answer_asset_request(table, "app://localhost/page", kOrigin);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.key, "/page/index.html");
  EXPECT_EQ(r.body, "<!DOCTYPE html><p>inner");
}

TEST(AssetProtocol, NotFoundOnlyWhenTheRootPageFails) {
  // With the root page undecodable there is nothing to fall back to, so a missing path gives 500
  // naming the trimmed path, while intact entries are still served.
  ManualTable t({{"/index.html", brotli("<!DOCTYPE html>").substr(0, 3)},  // truncated stream
                 {"/other.js", brotli("1;")}});
  shell::AssetTable table(t.data);
  auto r = shell::answer_asset_request(table, "app://localhost/nothing/here/?q", kOrigin);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.content_type, "text/plain");
  EXPECT_EQ(r.allow_origin, kOrigin);
  EXPECT_EQ(r.body, "asset not found: nothing/here");
  EXPECT_EQ(shell::answer_asset_request(table, "app://localhost/other.js", kOrigin).status, 200);
}

TEST(AssetProtocol, IdenticalFilesShareOneStream) {
  shell::AssetTable table(fixture_bundle);
  const auto* a = table.find("/assets/icons/mark.png");
  const auto* b = table.find("/assets/appicons/mark-180.png");
  ASSERT_TRUE(a && b);
  // Equal contents point at one stream. index.html and velmor-zirir/index.html differ in content,
  // so their streams must not be shared.
  EXPECT_EQ(a->data, b->data);
  EXPECT_EQ(*table.get("/assets/icons/mark.png"), *table.get("/assets/appicons/mark-180.png"));
  EXPECT_NE(table.find("/index.html")->data, table.find("/velmor-zirir/index.html")->data);
}

}  // namespace
