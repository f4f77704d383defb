#pragma once
// Content type of a bundle file: by its leading bytes, then by its extension.
#include <string_view>

namespace shell {

// The type a file's signature reveals, or empty when none is recognised.
std::string_view sniff_content_type(std::string_view bytes);
// The type for a path's extension (the text after its last "."); "text/html" when unknown.
std::string_view extension_content_type(std::string_view path);
// The rule the bundle protocol answers with.
std::string_view content_type(std::string_view bytes, std::string_view path);

}  // namespace shell
