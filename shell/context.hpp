#pragma once
// What the shell needs to know about an application before it builds it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/bundle/asset_table.hpp"
#include "shell/ipc/capability_set.hpp"
#include "shell/semver.hpp"
#include "shell/window.hpp"

namespace shell {

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;                 // reverse-domain; names the app's own folders
  std::vector<WindowConfig> windows;      // created when the loop is ready
  // Kept: part of the stored configuration; nothing reads these four yet.
  std::optional<std::string> csp;         // content-security policy for served pages
  bool freeze_prototype = false;          // whether pages get the base prototype frozen
  std::string frontend_dist;              // where the bundle came from at build time
  std::vector<std::string> bundle_icons;  // packaging only
};

struct PackageInfo {
  std::string name;
  Version version;
  // Kept: part of the stored package information; nothing reads these three yet.
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  std::optional<Icon> default_window_icon;
  AssetTable assets;
  CapabilitySet capabilities;
};

}  // namespace shell
