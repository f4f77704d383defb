#pragma once
// A built-in family: the commands it builds, by name. A granted command it does not build is
// answered "Command <name> not found" by the router.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/ipc/invoke_args.hpp"
#include "shell/plugin.hpp"

namespace shell {

class CommandFamily : public Plugin {
 public:
  using Handler = std::function<void(Invoke&)>;

  CommandFamily(std::string name, std::vector<std::pair<std::string_view, Handler>> commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}

  std::string_view name() const override { return name_; }
  bool handle(std::string_view command, Invoke& call) override {
    for (auto& [n, h] : commands_)
      if (n == command) {
        h(call);
        return true;
      }
    return false;
  }

 private:
  std::string name_;
  std::vector<std::pair<std::string_view, Handler>> commands_;
};

}  // namespace shell
