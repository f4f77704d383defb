// The dispatcher and the wk_fetch command as the shell calls them, answers included.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app_state.hpp"
#include "src/dispatch_command.hpp"
#include "tests/host/unit/hub_fixture.hpp"

namespace {

using namespace std::chrono_literals;

// Answers as the page's channel gets them: ok and the JSON text.
struct Answers {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> got;  // tag → answer

  shell::Responder responder(std::string tag) {
    return shell::Responder::with_text_sink([this, tag](bool ok, std::string text) {
      std::lock_guard lock(m);
      got.push_back({tag, {ok, std::move(text)}});
      cv.notify_all();
    });
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 60s, [&] { return got.size() >= n; });
  }
};

shell::Invoke call(std::string name, nlohmann::json args, shell::Responder r) {
  shell::Invoke c;
  c.command = std::move(name);
  c.args = std::move(args);
  // A page of the bundle in window "main": the shell hands such calls to the dispatcher.
  c.window = c.webview = "main";
  c.url = "app://localhost/velmor-zirir/index.html";
  c.responder = std::move(r);
  return c;
}

TEST(DispatchCommand, KnowsExactlyWkFetch) {
  const std::pair<std::string, bool> names[] = {
      {"wk_fetch", true}, {"WK_FETCH", false}, {"Wk_fetch", false}, {"wk_fetch ", false},
      {" wk_fetch", false}, {"wk_fetc", false}, {"wk_fetchx", false}, {std::string("wk_fetch\0", 9), false},
      {"wk-fetch", false}, {"", false}, {"plugin:wk_fetch", false},
  };
  for (const auto& [name, taken] : names) {
    Answers answers;
    auto c = call(name, {{"url", "https://elsewhere.example/"}, {"method", "GET"}}, answers.responder(name));
    EXPECT_EQ(dispatch_command(c), taken) << name;
    if (!taken) {
      EXPECT_EQ(c.args["method"], "GET") << "a refused call is left untouched";
      continue;
    }
    // Taken calls answer later, through their responder.
    ASSERT_TRUE(answers.wait_for(1));
    EXPECT_EQ(answers.got[0].second, std::make_pair(false, std::string("\"nicht erlaubt\"")));
  }
}

TEST(DispatchCommand, UnknownNamesAreRefusedByTheShell) {
  shell::AppState state;
  state.dispatcher = dispatch_command;
  Answers answers;
  state.route(call("wk_fetch ", nlohmann::json::object(), answers.responder("x")));
  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_EQ(answers.got[0].second, std::make_pair(false, std::string("\"Command wk_fetch  not found\"")));
}

TEST(WkFetch, AnswersEveryWay) {
  TestHub hub;
  auto dispatch = dispatcher_with(hub.options());
  const std::string hub_url = TestHub::url("");
  struct Case {
    const char* tag;
    nlohmann::json args;
    bool ok;
    std::string text;  // the answer's JSON text
  };
  const Case cases[] = {
      {"outside the hub", {{"url", "https://elsewhere.example/api"}, {"method", "GET"}}, false, "\"nicht erlaubt\""},
      {"45 bytes", {{"url", hub_url.substr(0, 45)}, {"method", "GET"}}, false, "\"nicht erlaubt\""},
      {"bad headers before the address", {{"url", "http://x/"}, {"method", "GET"}, {"headers", {1}}}, false,
       "\"invalid args `headers` for command `wk_fetch`: invalid type: sequence, expected a map\""},
      {"a status and a content", {{"url", hub_url + "status/404?body=gone&header=a%22b%5Cc"}, {"method", "GET"}}, true,
       R"({"status":404,"headers":{"x-note":"a\"b\\c","date":"*","connection":"keep-alive","transfer-encoding":"chunked"},"body":"Z29uZQ=="})"},
      {"a failure of the exchange", {{"url", hub_url + "chain/5"}, {"method", "GET"}}, false,
       "\"" + hub_url + "chain/5: Too Many Redirects: reached max redirects (5)\""},
  };
  Answers answers;
  for (const auto& c : cases) {
    auto inv = call("wk_fetch", c.args, answers.responder(c.tag));
    ASSERT_TRUE(dispatch(inv));
  }
  ASSERT_TRUE(answers.wait_for(std::size(cases)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    auto it = std::find_if(answers.got.begin(), answers.got.end(), [&](const auto& a) { return a.first == c.tag; });
    ASSERT_NE(it, answers.got.end());
    EXPECT_EQ(it->second.first, c.ok);
    std::string text = it->second.second;
    // The hub's date changes: compare everything else.
    if (auto d = text.find("\"date\":\""); d != std::string::npos)
      text.replace(d + 8, text.find('"', d + 8) - (d + 8), "*");
    EXPECT_EQ(text, c.text);
  }
}

TEST(WkFetch, ASlowExchangeHoldsBackNoOtherAnswer) {
  TestHub hub;
  auto dispatch = dispatcher_with(hub.options());
  Answers answers;
  auto slow = call("wk_fetch", {{"url", TestHub::url("slow?ms=3000")}, {"method", "GET"}}, answers.responder("slow"));
  ASSERT_TRUE(dispatch(slow));
  for (int i = 0; i < 9; ++i) {
    auto fast = call("wk_fetch", {{"url", TestHub::url("echo?n=" + std::to_string(i))}, {"method", "GET"}},
                     answers.responder("fast"));
    ASSERT_TRUE(dispatch(fast));
  }
  ASSERT_TRUE(answers.wait_for(10));
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(answers.got[i].first, "fast");
  EXPECT_EQ(answers.got[9].first, "slow");
  EXPECT_EQ(answers.got[9].second.second.substr(0, 13), "{\"status\":200");
}

TEST(Responder, ReadyTextPassesUntouched) {
  std::vector<std::pair<bool, std::string>> texts;
  auto r = shell::Responder::with_text_sink([&](bool ok, std::string t) { texts.emplace_back(ok, std::move(t)); });
  const std::string ready = R"({"b":1,"a":"\/"})";  // not as a JSON tree would write it
  r.resolve_json(ready);
  r.reject("late");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], std::make_pair(true, ready));

  auto rejecting = shell::Responder::with_text_sink([&](bool ok, std::string t) { texts.emplace_back(ok, std::move(t)); });
  rejecting.reject("say \"no\"");
  EXPECT_EQ(texts[1], std::make_pair(false, std::string(R"("say \"no\"")")));

  nlohmann::json value;
  shell::Responder([&](bool, nlohmann::json v) { value = std::move(v); }).resolve_json(ready);
  EXPECT_EQ(value, nlohmann::json({{"a", "/"}, {"b", 1}}));
}

}  // namespace
