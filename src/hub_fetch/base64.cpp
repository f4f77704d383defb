/*
 * Encodes bytes as padded Base64 appended to a string. A compile-time table maps each 12-bit value
 * to its two digits as stored in memory, so three bytes become two 2-byte copies. Little-endian
 * machines first encode six bytes per 64-bit load, then triples and a padded tail finish the text.
 */
#include "src/hub_fetch/base64.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two digits of every 12 bits, as they lie in memory: a large answer's content is encoded
// with two look-ups per three bytes.
constexpr auto kPairs = [] {
  std::array<std::uint16_t, 4096> pairs{};
  for (unsigned i = 0; i < 4096; ++i) {
    const auto hi = static_cast<unsigned char>(kAlphabet[i >> 6]), lo = static_cast<unsigned char>(kAlphabet[i & 63]);
    // The first digit must sit at the lower address, which on little-endian is the low byte.
    pairs[i] = static_cast<std::uint16_t>(std::endian::native == std::endian::little ? hi | lo << 8 : hi << 8 | lo);
  }
  return pairs;
}();

void put_pair(char* dst, unsigned twelve_bits) { std::memcpy(dst, &kPairs[twelve_bits], 2); }

}  // namespace

void append_base64(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  out.resize(start + 4 * ((bytes.size() + 2) / 3));
  char* dst = out.data() + start;
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Six bytes at a time, read as one word (eight readable), written as one.
    for (; i + 8 <= n; i += 6, dst += 8) {
      std::uint64_t w;
      std::memcpy(&w, src + i, 8);
      // After the swap the first input byte is in the top bits, so shifts of 52, 40, 28 and 16
      // pick out four 12-bit groups.
      w = __builtin_bswap64(w);
      const std::uint64_t digits = std::uint64_t{kPairs[(w >> 52) & 0xfff]} | std::uint64_t{kPairs[(w >> 40) & 0xfff]} << 16 |
                                   std::uint64_t{kPairs[(w >> 28) & 0xfff]} << 32 |
                                   std::uint64_t{kPairs[(w >> 16) & 0xfff]} << 48;
      std::memcpy(dst, &digits, 8);
    }
  }
  for (; i + 3 <= n; i += 3, dst += 4) {
    const unsigned v = unsigned{src[i]} << 16 | unsigned{src[i + 1]} << 8 | src[i + 2];
    put_pair(dst, v >> 12);
    put_pair(dst + 2, v & 0xfff);
  }
  if (i < n) {
    // One leftover byte gives two digits and "==", two give three digits and "=".
    const unsigned v = unsigned{src[i]} << 16 | (i + 1 < n ? unsigned{src[i + 1]} << 8 : 0u);
    dst[0] = kAlphabet[v >> 18];
    dst[1] = kAlphabet[(v >> 12) & 63];
    dst[2] = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    dst[3] = '=';
  }
}
