#pragma once
// Helpers shared by the host unit tests.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/bundle/asset_table.hpp"

extern const shell::AssetTableData fixture_bundle;  // tests/host/fixtures/bundle
extern const shell::AssetTableData velmor_bundle;   // dist/

namespace fixture {

inline std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every regular file under root as (key, bytes).
inline std::vector<std::pair<std::string, std::string>> files_under(const std::filesystem::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file())
      out.emplace_back("/" + std::filesystem::relative(e.path(), root).generic_string(),
                       read(e.path()));
  return out;
}

}  // namespace fixture
