/*
 * Maps a directory name to its path through GLib's user directories; names beginning with "app_"
 * append the application's identifier, and app_log also appends "logs". Unknown names, and
 * directories GLib leaves unset or empty, give an empty optional.
 */
#include "shell/platform.hpp"

#include <glib.h>

namespace shell::system {
namespace {

// A null or empty path counts as having no directory.
std::optional<std::string> text(const char* s) {
  if (!s || !*s) return std::nullopt;
  return std::string(s);
}

std::optional<std::string> under(const char* base, std::string_view identifier, const char* sub = nullptr) {
  if (!base || !*base) return std::nullopt;
  std::string id(identifier);
  // With sub null the argument list ends at the identifier; with "logs", base "/d" and identifier
  // "x" give "/d/x/logs".
  char* p = g_build_filename(base, id.c_str(), sub, nullptr);
  std::string out = p;
  g_free(p);
  return out;
}

}  // namespace

std::optional<std::string> known_directory(std::string_view name, std::string_view identifier) {
  struct Special {
    std::string_view name;
    GUserDirectory dir;
  };
  static constexpr Special kSpecial[] = {
      {"desktop", G_USER_DIRECTORY_DESKTOP},   {"document", G_USER_DIRECTORY_DOCUMENTS},
      {"download", G_USER_DIRECTORY_DOWNLOAD}, {"audio", G_USER_DIRECTORY_MUSIC},
      {"picture", G_USER_DIRECTORY_PICTURES},  {"video", G_USER_DIRECTORY_VIDEOS},
      {"public", G_USER_DIRECTORY_PUBLIC_SHARE}, {"template", G_USER_DIRECTORY_TEMPLATES},
  };
  for (const auto& s : kSpecial)
    if (s.name == name) return text(g_get_user_special_dir(s.dir));
  if (name == "home") return text(g_get_home_dir());
  if (name == "config") return text(g_get_user_config_dir());
  // This platform keeps no separate local data directory, so both names share one.
  if (name == "data" || name == "local_data") return text(g_get_user_data_dir());
  if (name == "cache") return text(g_get_user_cache_dir());
  if (name == "runtime") return text(g_get_user_runtime_dir());
  if (name == "temp") return text(g_get_tmp_dir());
  if (name == "app_config") return under(g_get_user_config_dir(), identifier);
  if (name == "app_data" || name == "app_local_data") return under(g_get_user_data_dir(), identifier);
  if (name == "app_cache") return under(g_get_user_cache_dir(), identifier);
  if (name == "app_log") return under(g_get_user_data_dir(), identifier, "logs");
  return std::nullopt;
}

}  // namespace shell::system
