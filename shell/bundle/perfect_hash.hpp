#pragma once
// Perfect-hash index with displacement pairs (hash, displace, compress).
// The generator builds it at build time; lookups use the same hash at run time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::phf {

struct Hashes {
  std::uint32_t g, f1, f2;
};

struct Displacement {
  std::uint32_t d1, d2;
};

// Seeded 64-bit hash of the key text, split into a bucket selector and two slot terms.
inline Hashes hash(std::string_view key, std::uint64_t seed) {
  auto mix = [](std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
  };
  std::uint64_t h = 0xcbf29ce484222325ULL ^ mix(seed);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  std::uint64_t a = mix(h ^ seed);
  std::uint64_t b = mix(a + 0x9e3779b97f4a7c15ULL);
  return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a),
          static_cast<std::uint32_t>(b)};
}

// The slot of a key among n slots, given the displacement pairs.
inline std::uint32_t slot(const Hashes& h, const Displacement* disps, std::size_t ndisps,
                          std::size_t n) {
  const Displacement& d = disps[h.g % ndisps];
  std::uint64_t v = std::uint64_t{d.d2} + std::uint64_t{h.f1} * d.d1 + h.f2;
  return static_cast<std::uint32_t>(v % n);
}

struct Index {
  std::uint64_t seed = 0;
  std::vector<Displacement> disps;
  std::vector<std::uint32_t> slot_of;  // slot of keys[i]
};

// Builds an index over distinct keys, about five keys per displacement pair.
// Nothing when no seed out of many works (practically never).
std::optional<Index> build(const std::vector<std::string>& keys);

}  // namespace shell::phf
