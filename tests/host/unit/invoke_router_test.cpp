#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/app_state.hpp"

namespace {

struct Answer {
  bool answered = false, ok = false;
  nlohmann::json value;
};

class EchoPlugin : public shell::Plugin {
 public:
  std::string_view name() const override { return "echo"; }
  bool handle(std::string_view command, shell::Invoke& call) override {
    if (command != "say") return false;
    call.responder.resolve(call.args);
    return true;
  }
};

struct Router {
  shell::AppState state;
  std::vector<std::string> dispatched;

  Router() {
    state.plugins.push_back(std::make_unique<EchoPlugin>());
    state.dispatcher = [this](shell::Invoke& call) {
      dispatched.push_back(call.command);
      if (call.command != "wk_fetch") return false;
      call.responder.resolve("taken");
      return true;
    };
  }

  Answer call(const std::string& name) {
    Answer a;
    shell::Invoke inv;
    inv.command = name;
    inv.args = {{"x", 1}};
    inv.responder = shell::Responder([&a](bool ok, nlohmann::json v) { a = {true, ok, std::move(v)}; });
    state.route(std::move(inv));
    return a;
  }
};

TEST(InvokeRouter, Table) {
  struct Case {
    const char* name;
    bool ok;
    nlohmann::json value;
    bool reaches_dispatcher;
  };
  const Case cases[] = {
      {"plugin:echo|say", true, {{"x", 1}}, false},
      {"wk_fetch", true, "taken", true},
      {"WK_FETCH", false, "Command WK_FETCH not found", true},
      {"wk_fetch ", false, "Command wk_fetch  not found", true},
      {"plugin:echo|shout", false, "Command plugin:echo|shout not found", false},
      {"plugin:nobody|say", false, "Command plugin:nobody|say not found", false},
      {"plugin:echo", false, "Command plugin:echo not found", false},
      {"plugin:wk_fetch", false, "Command plugin:wk_fetch not found", false},
      {"", false, "Command  not found", true},
  };
  for (const auto& c : cases) {
    Router r;
    Answer a = r.call(c.name);
    EXPECT_TRUE(a.answered) << c.name;
    EXPECT_EQ(a.ok, c.ok) << c.name;
    EXPECT_EQ(a.value, c.value) << c.name;
    EXPECT_EQ(r.dispatched.size(), c.reaches_dispatcher ? 1u : 0u) << c.name;
  }
}

TEST(InvokeRouter, OnlyTheFirstAnswerCounts) {
  int answers = 0;
  shell::Responder r([&](bool, nlohmann::json) { ++answers; });
  r.resolve(1);
  r.reject("late");
  shell::Responder copy = r;
  copy.resolve(2);
  EXPECT_EQ(answers, 1);
}

}  // namespace
