#pragma once
// Semantic Versioning 2.0.0 version numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers

  std::string to_string() const;
  bool operator==(const Version&) const = default;
};

std::optional<Version> parse_version(std::string_view text);

}  // namespace shell
