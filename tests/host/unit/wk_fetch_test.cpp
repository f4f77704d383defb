// The dispatcher and the wk_fetch command as the shell calls them, answers included.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "shell/app_state.hpp"
#include "src/dispatch_command.hpp"
#include "src/hub_fetch/fetch_result_json.hpp"
#include "src/hub_fetch/run_fetch.hpp"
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

TEST(WkFetch, AGivenUpCallEndsItsExchange) {
  TestHub hub;
  auto dispatch = dispatcher_with(hub.options());
  auto served = [&] {
    auto r = std::get<FetchResult>(run_fetch({TestHub::url("count"), "GET", {}, {}}, hub.options()));
    return nlohmann::json::parse(r.body)["served"].get<int>();
  };
  // [the path, given up before the call or this long after]
  const std::pair<const char*, std::optional<std::chrono::milliseconds>> cases[] = {
      {"echo", std::nullopt},
      {"stall-head", 500ms},
  };
  for (const auto& [path, after] : cases) {
    SCOPED_TRACE(path);
    const int before = served();
    Answers answers;
    std::stop_source stop;
    auto inv = call("wk_fetch", {{"url", TestHub::url(path)}, {"method", "GET"}}, answers.responder(path));
    inv.given_up = stop.get_token();
    if (!after) stop.request_stop();
    ASSERT_TRUE(dispatch(inv));
    if (after) {
      std::this_thread::sleep_for(*after);
      stop.request_stop();
    }
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(answers.wait_for(1));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 500ms);
    EXPECT_EQ(answers.got[0].second,
              std::make_pair(false, "\"" + TestHub::url(path) + ": Given Up: the page gave the call up\""));
    // The count's own request, and the call's only when it was under way before the give-up.
    EXPECT_EQ(served(), before + 1 + (after ? 1 : 0));
  }
}

TEST(Responder, PartsGoAheadOrWaitForTheAnswer) {
  struct Got {
    std::vector<std::string> parts;
    std::vector<std::pair<bool, std::string>> answers;
  };
  auto streaming = [](Got& g) {
    return shell::Responder::with_text_sink([&g](bool ok, std::string t) { g.answers.emplace_back(ok, std::move(t)); },
                                            [&g](std::string p, bool) { g.parts.push_back(std::move(p)); });
  };
  auto holding = [](Got& g) {
    return shell::Responder::with_text_sink([&g](bool ok, std::string t) { g.answers.emplace_back(ok, std::move(t)); });
  };
  {  // with a part sink, parts leave at once and in order; the answer ends the text
    Got g;
    auto r = streaming(g);
    r.send_part(R"({"a":")");
    r.send_part("xy");
    EXPECT_EQ(g.parts, (std::vector<std::string>{R"({"a":")", "xy"}));
    EXPECT_TRUE(g.answers.empty());
    r.resolve_json(R"("})");
    r.send_part("late");
    EXPECT_EQ(g.parts.size(), 2u);
    EXPECT_EQ(g.answers, (std::vector<std::pair<bool, std::string>>{{true, R"("})"}}));
  }
  {  // without one, they wait and the answer carries the whole text
    Got g;
    auto r = holding(g);
    r.send_part(R"({"a":")");
    r.send_part("xy");
    r.resolve_json(R"("})");
    EXPECT_EQ(g.answers, (std::vector<std::pair<bool, std::string>>{{true, R"({"a":"xy"})"}}));
  }
  {  // a failure drops what went ahead, in both kinds
    Got a, b;
    auto ra = streaming(a), rb = holding(b);
    for (auto* r : {&ra, &rb}) {
      r->send_part(R"({"a":")");
      r->reject("broke");
    }
    EXPECT_EQ(a.answers, (std::vector<std::pair<bool, std::string>>{{false, R"("broke")"}}));
    EXPECT_EQ(b.answers, a.answers);
  }
  {  // a value answer is whole: nothing held goes with it
    nlohmann::json value;
    shell::Responder r([&](bool, nlohmann::json v) { value = std::move(v); });
    r.send_part("{\"stale\":");
    r.resolve(nlohmann::json{{"a", 1}});
    EXPECT_EQ(value, nlohmann::json({{"a", 1}}));
  }
}

TEST(WkFetch, ALargeAnswerGoesAheadInPartsAndJoinsToTheWholeText) {
  TestHub hub;
  auto dispatch = dispatcher_with(hub.options());
  struct Stream {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> parts;
    std::vector<bool> plain;
    std::optional<std::pair<bool, std::string>> answer;
  };
  auto run = [&](const std::string& path, Stream& s) {
    auto responder = shell::Responder::with_text_sink(
        [&s](bool ok, std::string t) {
          std::lock_guard lock(s.m);
          s.answer.emplace(ok, std::move(t));
          s.cv.notify_all();
        },
        [&s](std::string p, bool plain) {
          std::lock_guard lock(s.m);
          s.parts.push_back(std::move(p));
          s.plain.push_back(plain);
        });
    auto inv = call("wk_fetch", {{"url", TestHub::url(path)}, {"method", "GET"}}, std::move(responder));
    ASSERT_TRUE(dispatch(inv));
    std::unique_lock lock(s.m);
    ASSERT_TRUE(s.cv.wait_for(lock, 60s, [&] { return s.answer.has_value(); }));
  };
  // 3 MiB plain and gzip-coded 70 MiB (cut at 64 MiB): the parts and the answer make up the
  // text that the whole result gives, no part is far over a MiB, and the head goes first on its
  // own: every part after it is plain Base64, which the page side passes on without escapes.
  for (const char* path : {"big?mib=3", "gzip-big"}) {
    SCOPED_TRACE(path);
    Stream s;
    run(path, s);
    ASSERT_TRUE(s.answer->first) << s.answer->second.substr(0, 300);
    auto whole = run_fetch({TestHub::url(path), "GET", {}, {}}, hub.options());
    auto& result = std::get<FetchResult>(whole);
    std::string joined;
    for (std::size_t i = 0; i < s.parts.size(); ++i) {
      const std::string& p = s.parts[i];
      EXPECT_LE(p.size(), (1u << 20) + 360u * 1024);
      EXPECT_EQ(s.plain[i], i > 0);
      if (i == 0) {
        EXPECT_TRUE(p.starts_with("{\"status\":200,\"headers\":{") && p.ends_with("},\"body\":\"")) << p;
      } else {
        EXPECT_EQ(p.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
                  std::string::npos);
      }
      joined += p;
    }
    EXPECT_GE(s.parts.size(), 4u);  // the head, and the first three of four MiB of Base64
    joined += s.answer->second;
    // The hub's date may change between the two exchanges.
    const std::string expected = fetch_result_json(std::move(result));
    auto without_date = [](std::string t) {
      if (auto d = t.find("\"date\":\""); d != std::string::npos) t.erase(d, t.find('"', d + 8) + 1 - d);
      return t;
    };
    EXPECT_EQ(joined.size(), expected.size());
    EXPECT_TRUE(without_date(joined) == without_date(expected));
  }
  // A content that breaks off after parts went ahead: the answer is the reading failure alone.
  Stream s;
  run("close-mid-body?n=3000000&length=4000000", s);
  EXPECT_GT(s.parts.size(), 0u);
  EXPECT_EQ(*s.answer, std::make_pair(false, std::string("\"transfer closed with 1000000 bytes remaining to read\"")));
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
