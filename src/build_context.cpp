#include "src/build_context.hpp"

#include "shell/fail_fast.hpp"
#include "shell/icon/default_icon.hpp"

shell::AppContext build_context(const shell::AssetTableData& bundle, shell::IconImages icon_images) {
  shell::AppConfig config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/icon.ico", "icons/icon.png"};

  shell::AssetTable assets(bundle);

  // Without an icon the windows simply get none; start-up goes on either way.
  std::optional<shell::Icon> icon =
      shell::icon::make_default_icon(*shell::icon::make_pixel_source(icon_images));

  auto version = shell::parse_version(config.version);
  if (!version) shell::fail_fast("invalid version `" + config.version + "` in the configuration");
  shell::PackageInfo info{kProductName, *version, "QUORVANE",
                          "Velmor App \xE2\x80\x93 QUORVANE", "velmor-app"};

  return shell::AppContext{std::move(config), std::move(info), std::move(icon), assets};
}
