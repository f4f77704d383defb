#pragma once
// What the shell needs to know about an application before it builds it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/bundle/asset_table.hpp"
#include "shell/semver.hpp"
#include "shell/window.hpp"

namespace shell {

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;                 // reverse-domain; names the app's own folders
  std::vector<WindowConfig> windows;      // created when the loop is ready
  std::optional<std::string> csp;         // content-security policy added to served pages
  bool freeze_prototype = false;
  std::string frontend_dist;              // where the bundle came from at build time
  std::vector<std::string> bundle_icons;  // packaging only
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  std::optional<Icon> default_window_icon;
  AssetTable assets;
};

}  // namespace shell
