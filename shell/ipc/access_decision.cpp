/*
 * Decides whether a page-to-host call may go on. decide_access sorts the name into built-in or
 * application, skips the check where it does not apply, and otherwise asks matching_grants.
 * matching_grants lets any fitting denied grant refuse the call before it collects allowed grants.
 * The helpers below test a grant's context, window patterns and web view patterns against the call
 * site.
 */
#include "shell/ipc/access_decision.hpp"

#include "shell/ipc/wildcard.hpp"
#include "shell/url.hpp"

namespace shell {
namespace {

bool context_fits(const ExecutionContext& c, const CallOrigin& origin) {
  // A local grant fits only the shell's own pages; a remote one fits only other pages whose URL
  // matches its pattern.
  if (!c.remote) return origin.local;
  return !origin.local && glob_match(c.url_pattern, origin.url);
}

bool any_fits(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& p : patterns)
    if (glob_match(p, label)) return true;
  return false;
}

bool grant_fits(const CommandGrant& g, const CallSite& site) {
  return context_fits(g.context, site.origin) &&
         (any_fits(g.webview_patterns, site.webview) || any_fits(g.window_patterns, site.window));
}

}  // namespace

MatchedGrants matching_grants(const CapabilitySet& set, std::string_view full_name,
                              const CallSite& site) {
  MatchedGrants out;
  // A denied grant needs only its context to fit, not a window or web view label, and it refuses
  // the call by returning no grants.
  for (const auto& g : set.denied(full_name))
    if (context_fits(g.context, site.origin)) return out;
  for (const auto& g : set.allowed(full_name))
    if (out.count < MatchedGrants::kMax && grant_fits(g, site)) out.grants[out.count++] = &g;
  return out;
}

AccessDecision decide_access(const CapabilitySet& set, std::string_view name, const CallSite& site) {
  const bool builtin = name.starts_with("plugin:");
  const Verdict pass = builtin ? Verdict::kBuiltin : Verdict::kApplication;
  const bool applies = builtin ? name != kChannelFetchCommand
                               : !site.origin.local || set.app_declares_permissions();
  if (!applies) return {pass, {}};
  MatchedGrants grants = matching_grants(set, name, site);
  if (!grants) return {Verdict::kRefused, {}};
  return {pass, grants};
}

std::string origin_of(std::string_view url) {
  auto u = parse_url(url);
  if (!u || !u->host) return {};
  return u->scheme + "://" + *u->host + (u->port == -1 ? "" : ":" + std::to_string(u->port));
}

std::string not_allowed_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not allowed by ACL");
  return text;
}

}  // namespace shell
