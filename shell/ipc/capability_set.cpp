/*
 * Keeps allowed and denied grants in tables sorted by key. Lookups by full command name are then
 * binary searches that return a view into the table without allocating. from_defaults builds and
 * sorts the allowed table once, and allow inserts at the sorted place afterwards. Global scopes
 * are found by a linear scan that returns the first pair with the key.
 */
#include "shell/ipc/capability_set.hpp"

#include <algorithm>

namespace shell {
namespace {

std::span<const CommandGrant> find(const std::vector<CapabilitySet::Entry>& table,
                                   std::string_view name) {
  // This needs the table in key order. The returned span points into the table, so it lasts only
  // until the table changes.
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const CapabilitySet::Entry& e, std::string_view n) { return e.first < n; });
  if (it == table.end() || it->first != name) return {};
  return it->second;
}

template <class Table>
const ScopeLists* find_scope(const Table& scopes, std::string_view key) {
  for (auto& [k, lists] : scopes)
    if (k == key) return &lists;
  return nullptr;
}

}  // namespace

CapabilitySet CapabilitySet::from_defaults(std::span<const BuiltinCommand> commands,
                                           std::string window_pattern,
                                           std::vector<std::pair<std::string, ScopeLists>> global_scopes) {
  CapabilitySet set;
  for (const auto& c : commands) {
    // Each granted command gets one grant whose context stays local, the default.
    if (!c.granted) continue;
    CommandGrant grant;
    grant.window_patterns = {window_pattern};
    set.allowed_.emplace_back(full_command_name(c.family, c.command),
                              std::vector<CommandGrant>{std::move(grant)});
  }
  // The table is sorted once at the end because find and allow rely on key order.
  std::sort(set.allowed_.begin(), set.allowed_.end(),
            [](const Entry& a, const Entry& b) { return a.first < b.first; });
  set.global_scopes_ = std::move(global_scopes);
  return set;
}

void CapabilitySet::allow(std::string full_name, CommandGrant grant) {
  auto it = std::lower_bound(allowed_.begin(), allowed_.end(), full_name,
                             [](const Entry& e, const std::string& n) { return e.first < n; });
  // A new name goes in at its sorted place with no grants; an existing name has the grant
  // appended.
  if (it == allowed_.end() || it->first != full_name)
    it = allowed_.emplace(it, std::move(full_name), std::vector<CommandGrant>{});
  it->second.push_back(std::move(grant));
}

std::span<const CommandGrant> CapabilitySet::allowed(std::string_view full_name) const {
  return find(allowed_, full_name);
}

std::span<const CommandGrant> CapabilitySet::denied(std::string_view full_name) const {
  return find(denied_, full_name);
}

const ScopeLists* CapabilitySet::global_scope(std::string_view family) const {
  return find_scope(global_scopes_, family);
}

}  // namespace shell
