#pragma once
#include <string_view>

#include "hub_base_url.hpp"

static_assert(HUB_BASE_URL.size() == 46, "https:// + a 37-character host + /");

// Byte for byte, on the text exactly as the page sent it: nothing is parsed or normalised
// first, so no spelling of another address can pass.
inline bool is_hub_address(std::string_view url) { return url.starts_with(HUB_BASE_URL); }
