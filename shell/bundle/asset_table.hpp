#pragma once
// The page bundle compiled into the executable: brotli streams behind a perfect-hash index.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/bundle/perfect_hash.hpp"

namespace shell {

struct AssetEntry {
  std::string_view key;
  const unsigned char* data;  // one brotli stream, possibly shared with other keys
  std::size_t size;
};

// The static description the generator writes; entries stand in slot order.
struct AssetTableData {
  std::uint64_t seed;
  const phf::Displacement* disps;
  std::size_t ndisps;
  const AssetEntry* entries;
  std::size_t nentries;
  const std::string_view* script_hashes;  // "'sha256-…'"
  std::size_t nscript_hashes;
};

class AssetTable {
 public:
  explicit AssetTable(const AssetTableData& data) : d_(&data) {}

  // The entry for exactly this key, or nothing.
  const AssetEntry* find(std::string_view key) const;
  // The decompressed bytes (a fresh buffer each time), or nothing when absent or undecodable.
  std::optional<std::string> get(std::string_view key) const;
  // Every entry as (key, stored bytes).
  std::vector<std::pair<std::string_view, std::string_view>> listing() const;
  // Script hashes that apply to a page: the global ones; no page has its own.
  std::vector<std::string_view> script_hashes(std::string_view page_key) const;

 private:
  const AssetTableData* d_;
};

}  // namespace shell
