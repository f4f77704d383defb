#pragma once
// Every command of the shell's built-in families and of the link opener, and whether pages get
// it by default. Pages call them as "plugin:<family>|<command>".
#include <array>
#include <string>
#include <string_view>

namespace shell {

struct BuiltinCommand {
  std::string_view family;
  std::string_view command;
  bool granted;  // part of the family's default set
};

extern const std::array<BuiltinCommand, 168> kBuiltinCommands;

// "plugin:<family>|<command>", the name a page calls it by.
std::string full_command_name(std::string_view family, std::string_view command);

}  // namespace shell
