#include "src/hub_fetch/base64.hpp"

#include <openssl/evp.h>

void append_base64(std::string& out, std::string_view bytes) {
  // OpenSSL's block encoder takes an int length; whole 3-byte groups per chunk keep the
  // chunks' texts joinable.
  constexpr std::size_t kChunk = 3 * (1 << 24);
  const std::size_t start = out.size();
  out.resize(start + 4 * ((bytes.size() + 2) / 3) + 1);  // + the encoder's closing NUL
  auto* dst = reinterpret_cast<unsigned char*>(out.data() + start);
  for (std::size_t i = 0; i < bytes.size(); i += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - i);
    dst += EVP_EncodeBlock(dst, reinterpret_cast<const unsigned char*>(bytes.data() + i),
                           static_cast<int>(n));
  }
  out.pop_back();
}
