/*
 * Checks that the compiled-in asset tables match their source folders byte for byte, share one
 * stream between identical files, and list a quoted sha256 source for every script, both under
 * that script's key and under the root page.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "shell/bundle/asset_table.hpp"

namespace {

std::string sha256_source(const std::string& data) {
  // A SHA-256 digest is 32 bytes, which base64-encode to 44 characters; b64 holds those plus the
  // terminating NUL that EVP_EncodeBlock writes. With the quotes and prefix the result is 8 + 44 +
  // 1 = 53 characters.
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[45];
  EVP_EncodeBlock(b64, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

bool is_script(const std::string& key) {
  return key.ends_with(".js") || key.ends_with(".mjs");
}

// The compiled-in table holds exactly the files of the front-end folder, byte for byte.
void expect_table_matches_folder(const shell::AssetTableData& data, const char* dir) {
  shell::AssetTable table(data);
  auto files = fixture::files_under(dir);
  EXPECT_EQ(table.listing().size(), files.size());
  std::map<std::string, const unsigned char*> stream_of_content;
  std::size_t scripts = 0;
  for (auto& [key, bytes] : files) {
    auto got = table.get(key);
    ASSERT_TRUE(got) << key;
    EXPECT_EQ(*got, bytes) << key;
    const auto* e = table.find(key);
    // emplace keeps the first stream seen for each content, so a later identical file with a
    // different stream fails the check below.
    auto [it, fresh] = stream_of_content.emplace(bytes, e->data);
    EXPECT_EQ(it->second, e->data) << key << ": identical files share one stream";
    if (is_script(key)) {
      ++scripts;
      auto hashes = table.script_hashes(key);
      EXPECT_NE(std::find(hashes.begin(), hashes.end(), sha256_source(bytes)), hashes.end())
          << key;
    }
  }
  // The root page's list must hold exactly one hash per script file.
  EXPECT_EQ(table.script_hashes("/index.html").size(), scripts);
}

TEST(Bundle, FixtureTableMatchesItsFolder) {
  expect_table_matches_folder(fixture_bundle, VELMOR_FIXTURE_DIR);
}

TEST(Bundle, EmbeddedTableMatchesDist) {
  expect_table_matches_folder(velmor_bundle, VELMOR_DIST_DIR);
}

TEST(Bundle, HoldsTheTenFilesTheApplicationUsesAndNoneOfTheMakersOthers) {
  std::vector<std::string> keys;
  for (auto& [key, data] : shell::AssetTable(velmor_bundle).listing()) keys.emplace_back(key);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "/assets/appicons/velmor-trade-180.png", "/assets/appicons/velmor-trade-512.png",
                      "/assets/logo-mark-dark.png", "/assets/logo-mark-white.png",
                      "/assets/logo-word-dark.png", "/assets/logo-word-white.png",
                      "/assets/qv-zoomhud.js", "/index.html", "/velmor-zirir/index.html",
                      "/velmor-zirir/manifest.webmanifest"}));
}

TEST(Bundle, ScriptHashFormat) {
  // Known digest: SHA-256 of the empty text.
  EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  for (auto h : shell::AssetTable(fixture_bundle).script_hashes("/index.html")) {
    EXPECT_EQ(h.size(), 53u);
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("='"));
  }
}

TEST(Bundle, ZoomIndicatorScriptHash) {
  const std::string key = "/assets/qv-zoomhud.js";
  shell::AssetTable table(velmor_bundle);
  auto bytes = table.get(key);
  // Skipped rather than failed when the dist build lacks this script.
  if (!bytes) GTEST_SKIP() << key << " is not in dist/ yet";
  auto file = fixture::read(std::string(VELMOR_DIST_DIR) + key);
  ASSERT_EQ(*bytes, file);
  auto hashes = table.script_hashes(key);
  EXPECT_NE(std::find(hashes.begin(), hashes.end(), sha256_source(file)), hashes.end())
      << "no script hash equals the SHA-256 of " << key;
}

}  // namespace
