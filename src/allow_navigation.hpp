#pragma once
#include "shell/plugins/opener.hpp"
#include "shell/url.hpp"

// True keeps the navigation in the window. Other web addresses go to the default
// browser through the opener and are cancelled.
bool allow_navigation(const shell::Url& url, shell::UrlOpener& opener);
