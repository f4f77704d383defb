#pragma once
#include "shell/context.hpp"

inline constexpr const char* kProductName = "Velmor Zirir";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kIdentifier = "de.quorvane.velmorzirir";
inline constexpr const char* kMainWindowLabel = "main";

// Makes the application context from the bundle's static description.
shell::AppContext build_context(const shell::AssetTableData& bundle);
