/*
 * Tests how the shell routes page-to-host calls. A Router builds AppState the way the application
 * does: a build context from the fixture bundle, a FakeBackend, a RecordingOpener, the built-in
 * families, and a dispatcher stub that takes only wk_fetch. Each call goes to AppState::route with
 * a Responder that records the single answer, so every test reads ok and value directly. The
 * tables check several things: the access rules by command, window label and page URL; the
 * opener's URL scope and its per-window launch gate; event and app listeners; image resources;
 * read_call's nesting limit; and that a responder answers only once.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_backend.hpp"
#include "fixture.hpp"
#include "shell/app_state.hpp"
#include "shell/families/builtin_families.hpp"
#include "shell/plugins/opener.hpp"
#include "src/build_context.hpp"

namespace {

struct Answer {
  // answered stays false when the responder was never called, which every test checks first.
  bool answered = false, ok = false;
  nlohmann::json value;
};

// The link opener with the desktop replaced by a list.
class RecordingOpener : public shell::LinkOpener {
 public:
  std::vector<std::string> opened;

 protected:
  // Records the URL and reports success at once through done with an empty value, so nothing is
  // started on the desktop.
  void launch(const std::string& url, shell::system::Done done) override {
    opened.push_back(url);
    done({});
  }
};

// The application's state as built, with a fake backend and a dispatcher that takes wk_fetch.
struct Router {
  shell::AppState state;
  // Both point into objects that state owns, and stay valid as long as the Router lives.
  fixture::FakeBackend* backend;
  RecordingOpener* opener;
  std::vector<std::string> dispatched;

  Router() {
    // The context is set first because make_builtin_families reads it.
    state.context.emplace(build_context(fixture_bundle));
    auto b = std::make_unique<fixture::FakeBackend>();
    backend = b.get();
    state.backend = std::move(b);
    auto o = std::make_unique<RecordingOpener>();
    opener = o.get();
    state.plugins.push_back(std::move(o));
    for (auto& f : shell::make_builtin_families(*state.context, *state.backend, state.resources))
      state.plugins.push_back(std::move(f));
    // The no-op deleter gives the handle a shared_ptr to state without ownership. state is a
    // member of this Router and must not be deleted through the handle.
    auto handle = shell::AppHandle(std::shared_ptr<shell::AppState>(&state, [](auto*) {}));
    EXPECT_TRUE(opener->initialize(handle));
    // Every command handed to the dispatcher is recorded. Returning false means not taken, which
    // the table then expects to be answered with "Command ... not found".
    state.dispatcher = [this](shell::Invoke& call) {
      dispatched.push_back(call.command);
      if (call.command != "wk_fetch") return false;
      call.responder.resolve("taken");
      return true;
    };
  }

  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object(),
              const std::string& window = "main", const std::string& url = "app://localhost/velmor-zirir/index.html") {
    Answer a;
    shell::Invoke inv;
    inv.command = name;
    inv.args = std::move(args);
    inv.window = inv.webview = window;
    inv.url = url;
    // The answer is written into the local a by reference. call returns it right after route, so
    // an answer given later would be missed.
    inv.responder = shell::Responder([&a](bool ok, nlohmann::json v) { a = {true, ok, std::move(v)}; });
    state.route(std::move(inv));
    return a;
  }
};

const nlohmann::json kNoArgs = nlohmann::json::object();

TEST(InvokeRouter, Table) {
  struct Case {
    const char* name;
    nlohmann::json args;
    const char* window;
    const char* url;
    bool ok;
    nlohmann::json value;
    // Whether the call got past routing to the dispatcher stub.
    bool reaches_dispatcher;
  };
  const char* own = "app://localhost/velmor-zirir/index.html";
  const char* remote = "http://localhost:8123/page";
  // Window labels and page URLs must match exactly. "Main", "main ", "main2", another origin and a
  // data: URL are refused by the access rules even for a granted query. Calls refused that way
  // never reach the dispatcher, while unknown names such as "WK_FETCH" and "" do.
  const Case cases[] = {
      {"plugin:window|inner_size", kNoArgs, "main", own, true, {{"width", 1440}, {"height", 900}}, false},
      {"plugin:window|title", kNoArgs, "main", own, true, "Velmor Zirir", false},
      {"plugin:webview|get_all_webviews", kNoArgs, "main", own, true, {{{"label", "main"}, {"windowLabel", "main"}}}, false},
      {"plugin:app|name", kNoArgs, "main", own, true, "Velmor Zirir", false},
      {"plugin:app|version", kNoArgs, "main", own, true, "1.0.0", false},
      {"plugin:app|identifier", kNoArgs, "main", own, true, kIdentifier, false},
      {"plugin:path|join", {{"paths", {"/a", "b/../c"}}}, "main", own, true, "/a/c", false},
      {"plugin:window|close", kNoArgs, "main", own, false, "Command plugin:window|close not allowed by ACL", false},
      {"plugin:window|set_position", kNoArgs, "main", own, false, "Command plugin:window|set_position not allowed by ACL", false},
      {"plugin:window|set_size", kNoArgs, "main", own, false, "Command plugin:window|set_size not allowed by ACL", false},
      {"plugin:window|set_title", kNoArgs, "main", own, false, "Command plugin:window|set_title not allowed by ACL", false},
      {"plugin:webview|create_webview", kNoArgs, "main", own, false, "Command plugin:webview|create_webview not allowed by ACL", false},
      {"plugin:webview|print", kNoArgs, "main", own, false, "Command plugin:webview|print not allowed by ACL", false},
      {"plugin:window|inner_size", kNoArgs, "Main", own, false, "Command plugin:window|inner_size not allowed by ACL", false},
      {"plugin:window|inner_size", kNoArgs, "main ", own, false, "Command plugin:window|inner_size not allowed by ACL", false},
      {"plugin:window|inner_size", kNoArgs, "main2", own, false, "Command plugin:window|inner_size not allowed by ACL", false},
      {"plugin:window|inner_size", kNoArgs, "main", remote, false, "Command plugin:window|inner_size not allowed by ACL", false},
      {"plugin:window|inner_size", kNoArgs, "main", "data:text/html,x", false, "Command plugin:window|inner_size not allowed by ACL", false},
      {"plugin:tray|new", kNoArgs, "main", own, false, "plugin tray not found", false},
      {"plugin:tray|set_tooltip", kNoArgs, "main", own, false, "plugin tray not found", false},
      // granted, but not built by its family
      {"plugin:window|activity_name", kNoArgs, "main", own, false, "Command activity_name not found", false},
      {"plugin:menu|new", kNoArgs, "main", own, false, "Command new not found", false},
      {"plugin:resources|close", {{"rid", 7}}, "main", own, false, "resource id 7 not found", false},
      // defined by no family
      {"plugin:window|no_such_query", kNoArgs, "main", own, false, "Command plugin:window|no_such_query not allowed by ACL", false},
      {"plugin:nobody|nothing", kNoArgs, "main", own, false, "Command plugin:nobody|nothing not allowed by ACL", false},
      {"plugin:channel|fetch", kNoArgs, "main", own, false, "plugin channel not found", false},
      // the application's own commands
      {"wk_fetch", kNoArgs, "main", own, true, "taken", true},
      {"wk_fetch", kNoArgs, "main", remote, false, "Command wk_fetch not allowed by ACL", false},
      {"wk_fetch", kNoArgs, "main", "about:blank", false, "Command wk_fetch not allowed by ACL", false},
      {"WK_FETCH", kNoArgs, "main", own, false, "Command WK_FETCH not found", true},
      {"wk_fetch ", kNoArgs, "main", own, false, "Command wk_fetch  not found", true},
      {"", kNoArgs, "main", own, false, "Command  not found", true},
  };
  for (const auto& c : cases) {
    // A fresh Router per case, so the dispatcher's list starts empty.
    Router r;
    Answer a = r.call(c.name, c.args, c.window, c.url);
    EXPECT_TRUE(a.answered) << c.name;
    EXPECT_EQ(a.ok, c.ok) << c.name << " from " << c.window << " at " << c.url;
    EXPECT_EQ(a.value, c.value) << c.name << " from " << c.window << " at " << c.url;
    EXPECT_EQ(r.dispatched.size(), c.reaches_dispatcher ? 1u : 0u) << c.name;
  }
}

TEST(InvokeRouter, OpenUrlWithinTheScopeOnly) {
  struct Case {
    nlohmann::json args;
    nlohmann::json answer;  // null when opened
  };
  // Only http, https, mailto and tel pass, and only in lower case with nothing before the scheme.
  // NUL, LF, DEL and one non-ASCII byte pair are refused, while another byte pair is accepted.
  // "with" must be absent or null.
  const Case cases[] = {
      {{{"url", "https://example.com/a?b#c"}}, nullptr},
      {{{"url", "http://example.com/"}}, nullptr},
      {{{"url", "mailto:someone@example.com"}}, nullptr},
      {{{"url", "tel:+4930123"}}, nullptr},
      {{{"url", "ftp://example.com/"}}, "Not allowed to open url ftp://example.com/"},
      {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
      {{{"url", "HTTPS://EXAMPLE.COM/"}}, "Not allowed to open url HTTPS://EXAMPLE.COM/"},
      {{{"url", " https://example.com/"}}, "Not allowed to open url  https://example.com/"},
      {{{"url", "https://example.com/"}, {"with", "firefox"}}, "Not allowed to open url https://example.com/ with firefox"},
      {{{"url", "https://example.com/"}, {"with", nullptr}}, nullptr},
      {{{"url", std::string("https://example.com/\0file:///etc/passwd", 39)}},
       std::string("Not allowed to open url https://example.com/\0file:///etc/passwd", 63)},
      {{{"url", "https://example.com/\nx"}}, "Not allowed to open url https://example.com/\nx"},
      {{{"url", "https://example.com/\x7f"}}, "Not allowed to open url https://example.com/\x7f"},
      {{{"url", "https://example.com/\xc2\x85"}}, "Not allowed to open url https://example.com/\xc2\x85"},
      {{{"url", "https://example.com/\xc3\xa4"}}, nullptr},
      {{{"url", 5}}, "invalid args `url` for command `open_url`: expected a string"},
      {{{"url", "https://example.com/"}, {"with", 1}}, "invalid args `with` for command `open_url`: expected a string"},
  };
  for (const auto& c : cases) {
    Router r;
    Answer a = r.call("plugin:opener|open_url", c.args);
    ASSERT_TRUE(a.answered) << c.args.dump();
    EXPECT_EQ(a.ok, c.answer.is_null()) << c.args.dump();
    EXPECT_EQ(a.value, c.answer) << c.args.dump();
    std::vector<std::string> expected;
    // A URL is expected to be opened only when the call succeeded.
    if (c.answer.is_null()) expected.push_back(c.args["url"]);
    EXPECT_EQ(r.opener->opened, expected) << c.args.dump();
  }
}

TEST(InvokeRouter, RevealIgnoresTheUrlScope) {
  Router r;
  // Reveal takes a file path, not a URL. An ftp-like path passes the URL scope and fails only
  // because no such file exists.
  Answer a = r.call("plugin:opener|reveal_item_in_dir", {{"path", "ftp://not/a/file"}});
  EXPECT_EQ(a.value, "path does not exist: ftp://not/a/file");
  // The length 7 keeps the NUL and the bytes after it.
  Answer nul = r.call("plugin:opener|reveal_item_in_dir", {{"path", std::string("/tmp\0/x", 7)}});
  EXPECT_FALSE(nul.ok);
  EXPECT_EQ(nul.value, "invalid args `path` for command `reveal_item_in_dir`: expected a string without NUL");
}

// Only a call the opener would carry out asks the calling window's gate, and a refusal starts
// nothing and says why.
TEST(InvokeRouter, OpenerLaunchesPassTheCallingWindowsGate) {
  using Ask = std::pair<std::string, std::string>;
  struct Case {
    const char* command;
    nlohmann::json args;
    bool admitted;  // the gate's answer
    // The (window, key) pairs the gate was asked with, in order. The key is the URL for open_url
    // and the path for reveal.
    std::vector<Ask> asked;
    nlohmann::json answer;  // null when opened
  };
  const std::string opener = "plugin:opener|";
  const Case cases[] = {
      {"open_url", {{"url", "https://example.com/a?b#c"}}, true, {{"main", "https://example.com/a?b#c"}}, nullptr},
      {"open_url", {{"url", "https://example.com/a?b#c"}}, false, {{"main", "https://example.com/a?b#c"}},
       "Not opening url https://example.com/a?b#c: too many launches from this window"},
      {"open_url", {{"url", "mailto:x@example.com"}}, false, {{"main", "mailto:x@example.com"}},
       "Not opening url mailto:x@example.com: too many launches from this window"},
      // Refused before the gate: it is not asked, and nothing counts against the window.
      {"open_url", {{"url", "ftp://example.com/"}}, true, {}, "Not allowed to open url ftp://example.com/"},
      {"open_url", {{"url", "https://example.com/"}, {"with", "firefox"}}, true, {},
       "Not allowed to open url https://example.com/ with firefox"},
      {"open_url", {{"url", 5}}, true, {}, "invalid args `url` for command `open_url`: expected a string"},
      {"reveal_item_in_dir", {{"path", std::string("/tmp\0/x", 7)}}, true, {},
       "invalid args `path` for command `reveal_item_in_dir`: expected a string without NUL"},
      // The file manager, keyed by the path.
      {"reveal_item_in_dir", {{"path", "/no/such/file"}}, false, {{"main", "/no/such/file"}},
       "Not revealing /no/such/file: too many launches from this window"},
      {"reveal_item_in_dir", {{"path", "/no/such/file"}}, true, {{"main", "/no/such/file"}},
       "path does not exist: /no/such/file"},
  };
  for (const auto& c : cases) {
    Router r;
    // The FakeBackend answers the gate as this case says and records each question in launch_asks.
    r.backend->launches_admitted = c.admitted;
    Answer a = r.call(opener + c.command, c.args);
    // dump with ensure_ascii set prints NUL and other control bytes escaped in failure messages.
    const std::string what = std::string(c.command) + " " + c.args.dump(-1, ' ', true) + (c.admitted ? " admitted" : " refused");
    ASSERT_TRUE(a.answered) << what;
    EXPECT_EQ(a.ok, c.answer.is_null()) << what;
    EXPECT_EQ(a.value, c.answer) << what;
    EXPECT_EQ(r.backend->launch_asks, c.asked) << what;
    std::vector<std::string> opened;
    // Reveal cases never succeed here, so the opener's list stays empty for them.
    if (c.answer.is_null()) opened.push_back(c.args["url"]);
    EXPECT_EQ(r.opener->opened, opened) << what;
  }
}

TEST(InvokeRouter, EventsReachTheListenersOfTheirName) {
  Router r;
  auto id = r.call("plugin:event|listen", {{"event", "price"}, {"handler", 5}});
  ASSERT_TRUE(id.ok) << id.value;
  EXPECT_TRUE(r.call("plugin:event|listen", {{"event", "other"}, {"handler", 6}}).ok);
  // An event name with a blank is refused at listen.
  EXPECT_EQ(r.call("plugin:event|listen", {{"event", "a b"}, {"handler", 7}}).value,
            "invalid args `event` for command `listen`: expected an event name");
  EXPECT_TRUE(r.call("plugin:event|emit", {{"event", "price"}, {"payload", {{"p", 1}}}}).ok);
  // An emit to another target must reach no listener in "main".
  EXPECT_TRUE(r.call("plugin:event|emit_to", {{"target", "elsewhere"}, {"event", "price"}}).ok);
  EXPECT_TRUE(r.call("plugin:event|emit_to", {{"target", "main"}, {"event", "price"}, {"payload", 2}}).ok);
  // After unlisten, the emit with payload 3 reaches nobody. "other" is never emitted. So exactly
  // two calls to handler 5 remain, each carrying the listener's id.
  EXPECT_TRUE(r.call("plugin:event|unlisten", {{"event", "price"}, {"eventId", id.value}}).ok);
  EXPECT_TRUE(r.call("plugin:event|emit", {{"event", "price"}, {"payload", 3}}).ok);
  using Call = std::pair<std::uint64_t, nlohmann::json>;
  EXPECT_EQ(r.backend->page_calls,
            (std::vector<Call>{{5, {{"event", "price"}, {"id", id.value}, {"payload", {{"p", 1}}}}},
                               {5, {{"event", "price"}, {"id", id.value}, {"payload", 2}}}}));
}

TEST(InvokeRouter, AppListenersAreAddedAndRemoved) {
  Router r;
  auto id = r.call("plugin:app|register_listener", {{"event", "back-button"}, {"handler", 3}});
  ASSERT_TRUE(id.ok) << id.value;
  // Removing the same listener a second time fails with "listener not found".
  EXPECT_TRUE(r.call("plugin:app|remove_listener", {{"event", "back-button"}, {"id", id.value}}).ok);
  EXPECT_EQ(r.call("plugin:app|remove_listener", {{"event", "back-button"}, {"id", id.value}}).value,
            "listener not found");
}

TEST(InvokeRouter, ImagesAreHeldAsResourcesUntilReleased) {
  Router r;
  // Eight byte values for a 2 by 1 picture at 4 bytes per pixel.
  auto rid = r.call("plugin:image|from_rgba", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(rid.ok) << rid.value;
  EXPECT_EQ(r.call("plugin:image|size", {{"rid", rid.value}}).value, (nlohmann::json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ(r.call("plugin:image|rgba", {{"rid", rid.value}}).value, (nlohmann::json{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(r.call("plugin:resources|close", {{"rid", rid.value}}).ok);
  // After close the id is gone. A second close and a size query both fail, each with its own text.
  EXPECT_EQ(r.call("plugin:resources|close", {{"rid", rid.value}}).value,
            "resource id " + rid.value.dump() + " not found");
  EXPECT_EQ(r.call("plugin:image|size", {{"rid", rid.value}}).value, "resource id " + rid.value.dump() + " is no image");

  // An RGB picture without alpha: every pixel gains an opaque alpha byte.
  const std::string png_path = VELMOR_DIST_DIR "/assets/appicons/velmor-trade-180.png";
  const std::string png = fixture::read(png_path);
  nlohmann::json bytes = nlohmann::json::array();
  // The file's bytes become a JSON array of numbers from 0 to 255.
  for (unsigned char c : png) bytes.push_back(c);
  auto decoded = r.call("plugin:image|from_bytes", {{"bytes", bytes}});
  ASSERT_TRUE(decoded.ok) << decoded.value;
  auto from_file = r.call("plugin:image|from_path", {{"path", png_path}});
  ASSERT_TRUE(from_file.ok) << from_file.value;
  const nlohmann::json size{{"width", 180}, {"height", 180}};
  EXPECT_EQ(r.call("plugin:image|size", {{"rid", decoded.value}}).value, size);
  EXPECT_EQ(r.call("plugin:image|size", {{"rid", from_file.value}}).value, size);
  auto rgba = r.call("plugin:image|rgba", {{"rid", decoded.value}}).value;
  // 180 × 180 × 4 = 129,600 values. Index 3 is the first pixel's alpha. Decoding from bytes and
  // from the path must give the same pixels.
  ASSERT_EQ(rgba.size(), 180u * 180 * 4);
  EXPECT_EQ(rgba[3], 255);
  EXPECT_EQ(rgba, r.call("plugin:image|rgba", {{"rid", from_file.value}}).value);

  struct Refusal {
    const char* name;
    nlohmann::json args;
  };
  // Each must be refused: 3 values for a 1 by 1 picture; width and height of 4,294,967,296, one
  // past the 32-bit range; a value of 256; bytes that are no PNG; no bytes; a missing file; a path
  // with a NUL; a file without a PNG; and a negative id.
  const Refusal refusals[] = {
      {"plugin:image|from_rgba", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}},
      {"plugin:image|from_rgba", {{"rgba", {1, 2, 3, 4}}, {"width", 4294967296LL}, {"height", 4294967296LL}}},
      {"plugin:image|from_rgba", {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}},
      {"plugin:image|from_bytes", {{"bytes", {1, 2, 3}}}},
      {"plugin:image|from_bytes", {{"bytes", nlohmann::json::array()}}},
      {"plugin:image|from_path", {{"path", "/no/such/image.png"}}},
      {"plugin:image|from_path", {{"path", png_path + std::string(1, '\0') + "x"}}},
      {"plugin:image|from_path", {{"path", VELMOR_FIXTURE_DIR "/assets/icons/mark.png"}}},  // no PNG inside
      {"plugin:image|size", {{"rid", -1}}},
  };
  for (const auto& c : refusals) {
    Answer a = r.call(c.name, c.args);
    // The replace handler lets dump print arguments whose strings are not valid UTF-8 instead of
    // throwing.
    EXPECT_TRUE(a.answered && !a.ok) << c.name << " " << c.args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

// A call's text nested n levels deep in total: the payload of an event, as arrays or objects.
std::string nested_call(std::size_t depth, bool objects, const char* command = "plugin:event|emit") {
  // The call object and its args object count as two levels. The loops add depth - 2 containers
  // around the 1. For depth 128: 126 containers plus the two objects make 128.
  std::string head = std::string("{\"cmd\":\"") + command + "\",\"args\":{\"event\":\"deep\",\"payload\":";
  std::string open = objects ? "{\"a\":" : "[", close = objects ? "}" : "]";
  std::string text = head;
  for (std::size_t i = 2; i < depth; ++i) text += open;
  text += "1";
  for (std::size_t i = 2; i < depth; ++i) text += close;
  return text + "}}";
}

TEST(InvokeRouter, CallsNestedTooDeeplyAreRefusedBeforeTheirValueIsRead) {
  // The limit is 128 levels. One more is refused.
  const std::string too_deep = "invalid page-to-host call: nested deeper than 128 levels";
  struct Case {
    std::string text;
    std::optional<std::string> refusal;
  };
  // A million open brackets, used both unclosed and inside a string.
  const std::string brackets(1'000'000, '[');
  const Case cases[] = {
      {nested_call(128, false), std::nullopt},
      {nested_call(128, true), std::nullopt},
      {nested_call(129, false), too_deep},
      {nested_call(129, true), too_deep},
      {nested_call(100'000, false), too_deep},
      {nested_call(100'000, true), too_deep},
      {nested_call(1'000'000, false), too_deep},
      {nested_call(1'000'000, true), too_deep},
      {nested_call(1'000'000, false, "wk_fetch"), too_deep},
      {nested_call(1'000'000, true, "plugin:nobody|nothing"), too_deep},
      // Only open, unclosed: refused by its depth before it is found malformed.
      {"{\"cmd\":\"x\",\"args\":" + brackets, too_deep},
      // Brackets inside strings nest nothing, escaped quotes included.
      {R"({"cmd":"plugin:event|emit","args":{"event":"deep","payload":")" + brackets + R"("}})", std::nullopt},
      {R"({"cmd":"plugin:event|emit","args":{"event":"deep","payload":"\")" + brackets + R"("}})", std::nullopt},
      {"[1]", "invalid page-to-host call"},
      {"", "invalid page-to-host call"},
  };
  for (const auto& c : cases) {
    shell::Invoke call;
    // read_call returns the refusal text, or nothing when the call was read.
    EXPECT_EQ(shell::read_call(c.text, call), c.refusal) << c.text.substr(0, 80);
    // A refused call leaves the Invoke untouched: empty command and null args.
    if (c.refusal) {
      EXPECT_TRUE(call.command.empty());
      EXPECT_TRUE(call.args.is_null());
    }
  }
  // What passes reaches its listener whole; the host goes on answering after a refusal.
  Router r;
  ASSERT_TRUE(r.call("plugin:event|listen", {{"event", "deep"}, {"handler", 9}}).ok);
  // The million-deep text is refused and skipped. Only the 128-level call is routed, so the
  // listener gets exactly one call.
  for (const auto& text : {nested_call(1'000'000, true), nested_call(128, false)}) {
    shell::Invoke call;
    if (auto refused = shell::read_call(text, call)) continue;
    call.window = call.webview = "main";
    call.url = "app://localhost/velmor-zirir/index.html";
    Answer a;
    call.responder = shell::Responder([&a](bool ok, nlohmann::json v) { a = {true, ok, std::move(v)}; });
    r.state.route(std::move(call));
    EXPECT_TRUE(a.ok);
  }
  ASSERT_EQ(r.backend->page_calls.size(), 1u);
  auto payload = r.backend->page_calls[0].second["payload"];
  std::size_t depth = 0;
  // Following the first element of each array counts 126 levels: the 128 of the call minus its two
  // outer objects.
  for (const auto* v = &payload; v->is_array(); v = &(*v)[0]) ++depth;
  EXPECT_EQ(depth, 126u);
}

TEST(InvokeRouter, OnlyTheFirstAnswerCounts) {
  int answers = 0;
  shell::Responder r([&](bool, nlohmann::json) { ++answers; });
  r.resolve(1);
  r.reject("late");
  // The copy shares the original's answered state, so its resolve is not counted either.
  shell::Responder copy = r;
  copy.resolve(2);
  EXPECT_EQ(answers, 1);
}

}  // namespace
