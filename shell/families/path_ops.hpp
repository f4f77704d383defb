#pragma once
// The path family's text operations on POSIX paths; no file is touched.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::paths {

// "." and ".." folded, repeated "/" joined, no trailing "/" but the root; "." when empty.
std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
// From the right, parts until an absolute one, on top of base (an absolute folder).
std::string resolve(const std::vector<std::string>& parts, std::string_view base);
// Last component; ext is removed from its end when it matches and leaves something.
std::string basename(std::string_view path, std::string_view ext = {});
std::string dirname(std::string_view path);
// Without the dot; nothing when the last component has none.
std::optional<std::string> extname(std::string_view path);
bool is_absolute(std::string_view path);

}  // namespace shell::paths
