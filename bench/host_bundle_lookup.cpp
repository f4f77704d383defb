// Lookup with decompression of the dashboard page from the embedded bundle, against reading
// the same uncompressed bytes from a file. Prints medians and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/bundle/asset_table.hpp"

extern const shell::AssetTableData velmor_bundle;

namespace {

template <class F>
double median_us(int runs, F&& f) {
  std::vector<double> t;
  t.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    f();
    auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::micro>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main() {
  const std::string key = "/velmor-zirir/index.html";
  shell::AssetTable table(velmor_bundle);
  const shell::AssetEntry* entry = table.find(key);
  auto bytes = table.get(key);
  if (!entry || !bytes) {
    std::fprintf(stderr, "%s is not in the bundle\n", key.c_str());
    return 1;
  }
  // A copy outside the source tree, so the comparison reads a plain file.
  auto file = std::filesystem::temp_directory_path() / "velmor-bench-dashboard.html";
  std::ofstream(file, std::ios::binary) << *bytes;

  constexpr int kRuns = 2001;
  std::size_t sink = 0;
  double lookup = median_us(kRuns, [&] { sink += table.get(key)->size(); });
  double read = median_us(kRuns, [&] {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    sink += s.str().size();
  });
  std::filesystem::remove(file);

  std::printf("dashboard page: %zu bytes stored, %zu bytes of text\n", entry->size, bytes->size());
  std::printf("lookup + decompress (median of %d): %8.1f us\n", kRuns, lookup);
  std::printf("read uncompressed file (median):   %8.1f us\n", read);
  std::printf("ratio lookup / file read:          %8.2f\n", lookup / read);
  std::printf("aim: lookup under 200 us -> %s\n", lookup < 200 ? "met" : "missed");
  return sink == 0;
}
