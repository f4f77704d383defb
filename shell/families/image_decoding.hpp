#pragma once
// Encoded images (PNG, JPEG, ICO, ...) turned into RGBA pixels.
#include <string>
#include <string_view>

#include "shell/context.hpp"
#include "shell/result.hpp"

namespace shell::system {

Result<Icon> decode_image(std::string_view bytes);
Result<Icon> load_image_file(const std::string& path);

}  // namespace shell::system
