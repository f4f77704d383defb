#pragma once
// The access decision made once per page-to-host call, before any command sees it.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "shell/ipc/capability_set.hpp"
#include "shell/url.hpp"

namespace shell {

// Where a call comes from: the calling document's URL, and whether it is one of the shell's own.
struct CallOrigin {
  bool local = false;
  std::string_view url;
};

struct CallSite {
  std::string_view window;   // label of the calling window
  std::string_view webview;  // label of the calling web view
  CallOrigin origin;
};

// The grants that matched; a fixed array, so the granted path allocates nothing.
struct MatchedGrants {
  static constexpr std::size_t kMax = 4;
  std::array<const CommandGrant*, kMax> grants{};
  std::size_t count = 0;
  explicit operator bool() const { return count > 0; }
};

enum class Verdict {
  kBuiltin,      // a "plugin:" command that may run
  kApplication,  // an application command that goes to the dispatcher
  kRefused,      // "Command <name> not allowed by ACL"
};

struct AccessDecision {
  Verdict verdict;
  MatchedGrants grants;
};

// The grants of full_name that fit the call site, after the denied table had its say.
MatchedGrants matching_grants(const CapabilitySet& set, std::string_view full_name,
                              const CallSite& site);
AccessDecision decide_access(const CapabilitySet& set, std::string_view name, const CallSite& site);

// The name by which a page fetches data queued for it on a channel; never subject to the set.
inline constexpr std::string_view kChannelFetchCommand = "plugin:channel|fetch";

// "scheme://host[:port]" of a URL; empty when it has no host (data:, about:blank, ...).
std::string origin_of(std::string_view url);

std::string not_allowed_text(std::string_view name);

}  // namespace shell
