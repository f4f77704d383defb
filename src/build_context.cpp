#include "src/build_context.hpp"

#include "shell/families/builtin_commands.hpp"
#include "shell/icon/default_icon.hpp"
#include "shell/plugins/opener.hpp"
#include "shell/runtime/fail_fast.hpp"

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

  // Pages in window "main" get the default sets of the shell's families and of the link opener;
  // the link opener opens only addresses in its scope. Nothing names the application's commands.
  shell::ScopeLists opener_scope;
  for (auto& pattern : shell::LinkOpener::default_scope())
    opener_scope.allow.push_back({{"url", pattern}});
  auto capabilities = shell::CapabilitySet::from_defaults(shell::kBuiltinCommands, kMainWindowLabel,
                                                          {{"opener", std::move(opener_scope)}});

  return shell::AppContext{std::move(config), std::move(info), std::move(icon), assets,
                           std::move(capabilities)};
}
