/*
 * Tests the perfect hash behind AssetTable. expect_exact_index checks that every key in a table is
 * found and that near misses and common paths are not, for both the fixture bundle and the real
 * one. A separate test builds indexes over generated keys and recomputes each key's slot from hash
 * and slot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "shell/bundle/asset_table.hpp"
#include "shell/bundle/perfect_hash.hpp"

namespace {

// Texts one edit away from a key.
std::vector<std::string> near_misses(const std::string& key) {
  std::vector<std::string> out = {key + "x", key + "/", "/" + key, key.substr(1),
                                  key.substr(0, key.size() - 1), key + '\0', " " + key};
  std::string upper = key;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  out.push_back(upper);
  // Flipping the lowest bit of each character in turn gives one more variant per position, next to
  // the additions and removals at either end.
  for (std::size_t i = 0; i < key.size(); ++i) {
    std::string changed = key;
    changed[i] = static_cast<char>(changed[i] ^ 1);
    out.push_back(changed);
  }
  return out;
}

void expect_exact_index(const shell::AssetTableData& data) {
  shell::AssetTable table(data);
  auto listing = table.listing();
  ASSERT_FALSE(listing.empty());
  std::set<std::string> keys;
  for (auto& [k, _] : listing) keys.emplace(k);
  EXPECT_EQ(keys.size(), listing.size()) << "keys are unique";
  // The number of displacement pairs is the key count divided by five, rounded up: 6 keys give (6
  // + 4) / 5 = 2.
  EXPECT_EQ(data.ndisps, (listing.size() + 4) / 5) << "about five keys per displacement pair";
  for (auto& key : keys) {
    const auto* e = table.find(key);
    ASSERT_NE(e, nullptr) << key;
    EXPECT_EQ(e->key, key);
    for (auto& miss : near_misses(key)) {
      // A variant that happens to be a key itself is skipped, because finding it is correct.
      if (keys.count(miss)) continue;
      EXPECT_EQ(table.find(miss), nullptr) << "near miss of " << key;
    }
  }
  for (const char* other : {"", "/", "index.html", "/index", "/assets", "/assets/", "//index.html"}) {
    if (keys.count(other)) continue;
    EXPECT_EQ(table.find(other), nullptr) << other;
  }
}

TEST(PerfectHash, FixtureBundleFindsEveryKeyAndNothingElse) { expect_exact_index(fixture_bundle); }

TEST(PerfectHash, RealBundleFindsEveryKeyAndNothingElse) { expect_exact_index(velmor_bundle); }

TEST(PerfectHash, BuildPlacesManyKeysInDistinctSlots) {
  // The counts 5 and 6 sit on either side of the five-keys-per-pair boundary; for each n, build
  // must succeed and place the n keys in n distinct slots below n.
  for (std::size_t n : {1u, 2u, 5u, 6u, 140u, 1000u}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/icons/product-" + std::to_string(i) + ".png");
    auto idx = shell::phf::build(keys);
    ASSERT_TRUE(idx) << n;
    EXPECT_EQ(idx->disps.size(), (n + 4) / 5);
    std::set<std::uint32_t> slots;
    for (std::size_t i = 0; i < n; ++i) {
      auto h = shell::phf::hash(keys[i], idx->seed);
      auto s = shell::phf::slot(h, idx->disps.data(), idx->disps.size(), n);
      // slot_of[i] is where build put key i, and recomputing from the seed and the displacements
      // must land on that same slot.
      EXPECT_EQ(s, idx->slot_of[i]);
      EXPECT_LT(s, n);
      slots.insert(s);
    }
    EXPECT_EQ(slots.size(), n) << "every key has a slot of its own";
  }
}

}  // namespace
