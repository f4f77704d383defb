#pragma once
// Reading a call's arguments, and the text that rejects a call whose argument is unusable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ipc/invoke.hpp"

namespace shell {

// The argument `key` when it is a text, else nothing.
inline const std::string* text_arg(const Invoke& call, const char* key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it != call.args.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The argument `key` when it is a whole number of at least 0 (an id), else nothing.
inline std::optional<std::uint64_t> id_arg(const Invoke& call, const char* key) {
  if (!call.args.is_object()) return std::nullopt;
  auto it = call.args.find(key);
  if (it == call.args.end() || !it->is_number_integer() || *it < 0) return std::nullopt;
  return it->get<std::uint64_t>();
}

inline std::string invalid_arg(std::string_view key, std::string_view command, std::string_view expected) {
  std::string t = "invalid args `";
  t.append(key).append("` for command `").append(command).append("`: expected ").append(expected);
  return t;
}

}  // namespace shell
