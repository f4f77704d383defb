/*
 * Implements the path family's text operations using std::filesystem's lexical normalization,
 * without touching the disk. normalize underlies the rest: join concatenates parts with "/" and
 * normalizes the result, resolve picks the parts it hands to join, and basename, dirname and
 * extname all work on the normalized form. As a result, "a/b/" and "a//b" give the same answers.
 */
#include "shell/families/path_ops.hpp"

#include <filesystem>

namespace shell::paths {
namespace fs = std::filesystem;

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  // lexically_normal folds "." and ".." and repeated slashes, but it can leave a trailing slash.
  // For example, "a/b/.." becomes "a/", which the loop below trims to "a".
  std::string out = fs::path(path).lexically_normal().generic_string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    // Empty parts are skipped. Otherwise ["", "a"] would join to "/a" and turn absolute.
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  // For example, {"a/", "../b"} joins to "a//../b", which normalizes to "b".
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view base) {
  std::vector<std::string> kept;
  // Walks from the right and stops at the first absolute part, so ["/x", "/y", "z"] gives "/y/z".
  // base is used only when no part is absolute.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    // Inserting at the front keeps the kept parts in their given order.
    kept.insert(kept.begin(), *it);
    if (is_absolute(*it)) return join(kept);
  }
  kept.insert(kept.begin(), std::string(base));
  return join(kept);
}

std::string basename(std::string_view path, std::string_view ext) {
  std::string n = normalize(path);
  // The root has no last component, so its basename is empty.
  if (n == "/") return "";
  std::string last = fs::path(n).filename().generic_string();
  // The extension is stripped only when something remains: ("a.txt", ".txt") gives "a", but
  // (".txt", ".txt") stays ".txt".
  if (!ext.empty() && last.size() > ext.size() && last.ends_with(ext))
    last.resize(last.size() - ext.size());
  return last;
}

std::string dirname(std::string_view path) {
  std::string n = normalize(path);
  if (n == "/") return "/";
  auto slash = n.rfind('/');
  if (slash == std::string::npos) return ".";
  // For example, "a/b" gives "a", "/a" gives "/", and "a" gives ".".
  return slash == 0 ? "/" : n.substr(0, slash);
}

std::optional<std::string> extname(std::string_view path) {
  std::string last = basename(path);
  auto dot = last.rfind('.');
  // Dot-files such as ".bashrc" and names ending in a dot have no extension. "x.tar.gz" gives
  // "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return std::nullopt;
  return last.substr(dot + 1);
}

// Only a leading "/" counts, so "~/x" and "" are relative.
bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace shell::paths
