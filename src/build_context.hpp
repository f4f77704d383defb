#pragma once
#include "shell/context.hpp"
#include "shell/icon/icon_images.hpp"

// The executable's own icon images, compiled in by the build.
extern const shell::IconImages velmor_icon_images;

inline constexpr const char* kProductName = "Velmor Zirir";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kIdentifier = "de.quorvane.velmorzirir";

// Makes the application context from the bundle's static description; the default window icon
// comes from the icon images.
shell::AppContext build_context(const shell::AssetTableData& bundle,
                                shell::IconImages icon_images = velmor_icon_images);
