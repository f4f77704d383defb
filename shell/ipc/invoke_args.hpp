#pragma once
// Reading a call's arguments, and the text that rejects a call whose argument is unusable.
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

inline std::string invalid_arg(std::string_view key, std::string_view command, std::string_view expected) {
  std::string t = "invalid args `";
  t.append(key).append("` for command `").append(command).append("`: expected ").append(expected);
  return t;
}

}  // namespace shell
