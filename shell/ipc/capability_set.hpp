#pragma once
// Which built-in commands pages may call, from which windows and origins, and the scopes the
// commands read. Built once before the application is built; only read afterwards.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/families/builtin_commands.hpp"

namespace shell {

// Local: the shell's own pages. Remote: pages whose URL fits url_pattern.
struct ExecutionContext {
  bool remote = false;
  std::string url_pattern;
};

struct CommandGrant {
  ExecutionContext context;
  std::vector<std::string> window_patterns;   // wildcard patterns over the whole label
  std::vector<std::string> webview_patterns;
  // A key of the command scopes. Kept: part of a stored grant; nothing reads it yet.
  std::optional<std::string> scope;
};

struct ScopeLists {
  std::vector<nlohmann::json> allow, deny;
};

class CapabilitySet {
 public:
  using Entry = std::pair<std::string, std::vector<CommandGrant>>;

  // The default grants of the given commands, each as one local grant for windows matching
  // window_pattern; global_scopes as (family, scope) pairs.
  static CapabilitySet from_defaults(std::span<const BuiltinCommand> commands,
                                     std::string window_pattern,
                                     std::vector<std::pair<std::string, ScopeLists>> global_scopes);

  // Adds one grant to a command, keeping key order (for builds that bring commands of their own).
  void allow(std::string full_name, CommandGrant grant);

  // The grants stored for a full command name; empty when there are none. No allocation.
  std::span<const CommandGrant> allowed(std::string_view full_name) const;
  std::span<const CommandGrant> denied(std::string_view full_name) const;
  const ScopeLists* global_scope(std::string_view family) const;
  // Whether the application's own commands are subject to the set for local pages too.
  bool app_declares_permissions() const { return false; }

  const std::vector<Entry>& allowed_table() const { return allowed_; }
  const std::vector<Entry>& denied_table() const { return denied_; }

 private:
  std::vector<Entry> allowed_, denied_;                    // key order
  std::vector<std::pair<std::string, ScopeLists>> global_scopes_;
  // Kept: part of the stored permission set; nothing reads it yet.
  std::vector<std::pair<std::string, ScopeLists>> command_scopes_;
};

}  // namespace shell
