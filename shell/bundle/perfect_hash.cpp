/*
 * Builds the displacement index the generator stores. Keys are hashed into buckets, and buckets
 * are placed largest first. Each bucket gets a displacement pair that puts all its keys on free,
 * distinct slots, and build retries with new seeds until one works.
 */
#include "shell/bundle/perfect_hash.hpp"

#include <algorithm>
#include <numeric>

namespace shell::phf {
namespace {

constexpr std::size_t kKeysPerBucket = 5;

std::optional<Index> try_seed(const std::vector<std::string>& keys, std::uint64_t seed) {
  const std::size_t n = keys.size();
  // About five keys per bucket, at least one: 12 keys give 3 buckets.
  const std::size_t nb = std::max<std::size_t>(1, (n + kKeysPerBucket - 1) / kKeysPerBucket);
  std::vector<Hashes> hs(n);
  std::vector<std::vector<std::size_t>> buckets(nb);
  for (std::size_t i = 0; i < n; ++i) {
    hs[i] = hash(keys[i], seed);
    buckets[hs[i].g % nb].push_back(i);
  }
  std::vector<std::size_t> order(nb);
  std::iota(order.begin(), order.end(), 0);
  // Large buckets are hardest to place, so they go while most slots are free; stable_sort keeps
  // equal sizes in index order, so one seed always gives the same index.
  std::stable_sort(order.begin(), order.end(),
                   [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });

  Index idx{seed, std::vector<Displacement>(nb, {0, 0}), std::vector<std::uint32_t>(n)};
  std::vector<bool> taken(n, false);
  std::vector<std::uint32_t> tried;
  for (std::size_t b : order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        idx.disps[b] = {d1, d2};
        tried.clear();
        bool fits = true;
        for (std::size_t k : bucket) {
          std::uint32_t s = slot(hs[k], idx.disps.data(), nb, n);
          // A slot must be free and must not repeat within this bucket; tried collects the
          // bucket's slots until all of them fit.
          if (taken[s] || std::find(tried.begin(), tried.end(), s) != tried.end()) {
            fits = false;
            break;
          }
          tried.push_back(s);
        }
        if (!fits) continue;
        for (std::size_t j = 0; j < bucket.size(); ++j) {
          taken[tried[j]] = true;
          idx.slot_of[bucket[j]] = tried[j];
        }
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return idx;
}

}  // namespace

std::optional<Index> build(const std::vector<std::string>& keys) {
  // One zero pair is kept so the index has a displacement, as slot reduces the bucket selector
  // modulo their count.
  if (keys.empty()) return Index{0, {{0, 0}}, {}};
  for (std::uint64_t seed = 0x5eed; seed < 0x5eed + 1000; ++seed)
    if (auto idx = try_seed(keys, seed)) return idx;
  return std::nullopt;
}

}  // namespace shell::phf
