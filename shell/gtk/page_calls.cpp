// Calls from the page to the host, their replies, and values the host hands to the page.
#include "shell/gtk/backend.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "shell/app_state.hpp"
#include "shell/json_string.hpp"

extern const char shell_bridge_world_js[];

namespace shell {
namespace {

constexpr const char* kInvokeChannel = "shellInvoke";

// The page's promise is settled on the main thread, whichever thread answers. The answer goes
// to the page as [ok, JSON text of the value, number of parts sent ahead]: the text is handed
// over as it is, never re-encoded. A large answer's text goes ahead in parts
// (Responder::send_part), each handed to the bridge's world under the key the world gave the
// call, and the world joins them to the reply's text: so the host never holds a large
// answer whole, and none of it becomes a string of the host's own script engine. A call has
// at most kPartsOnTheWay parts between the host and the page at a time: the sender waits for
// the page to take one before the next goes, so parts never pile up faster than the page takes
// them.
constexpr int kPartsOnTheWay = 8;
// A page that takes nothing for this long no longer holds the sender back.
constexpr auto kPartWait = std::chrono::seconds(30);
// A part reaches whatever document the view shows when its turn comes. One that the calling
// document did not take (the page has gone elsewhere, perhaps into the back-forward cache, or
// gave the call up) leaves that document a text it can never complete: the rest of the answer
// is dropped, the call is given up, and it fails with this. So does every call of a document
// that the window has left, whatever the command answered.
constexpr const char* kPartsLost = "the answer could not be handed on: the page was away while it came";

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool ok;
  std::string json_text;
  int parts;
};

void deliver(std::unique_ptr<PendingReply> p);

// One call from its message to its reply: whether the page still wants the answer, and the
// answer's parts on their way to the page. The reply waits until the page has taken or refused
// every part, so that it can say whether the whole answer arrived.
struct PageCall {
  // Requested once the answer can reach no page: the command may stop working on it.
  std::stop_source stop;
  bool away = false;  // the calling document is gone; main thread only
  std::mutex lock;
  std::condition_variable_any taken;
  int on_the_way = 0;
  int sent = 0;
  std::atomic<bool> lost{false};
  std::unique_ptr<PendingReply> reply;  // held back while parts are on their way; main thread only

  bool given_up() const { return stop.stop_requested(); }
  // On the main thread: the page gave the call up, or (document_gone) left the document that made it.
  void give_up(bool document_gone) {
    if (document_gone) away = true;
    stop.request_stop();
  }

  // Waits for room for one more part; false, at once, when the call is given up.
  bool enter() {
    std::unique_lock hold(lock);
    taken.wait_for(hold, stop.get_token(), kPartWait, [&] { return on_the_way < kPartsOnTheWay; });
    if (given_up()) return false;
    ++on_the_way;
    ++sent;
    return true;
  }
  // On the main thread, once the page has run a part's call (or never will).
  void leave(bool took) {
    // Nothing more of the answer will be handed on: its exchange need not go on.
    if (!took && !lost.exchange(true)) stop.request_stop();
    bool last;
    {
      std::lock_guard hold(lock);
      last = --on_the_way == 0;
    }
    taken.notify_all();
    if (last && reply) finish(std::move(reply));
  }
  // On the main thread: the reply goes now, or once the last part is settled.
  void settle(std::unique_ptr<PendingReply> p) {
    bool waiting;
    {
      std::lock_guard hold(lock);
      waiting = on_the_way > 0;
    }
    if (waiting) reply = std::move(p);
    else finish(std::move(p));
  }

 private:
  void finish(std::unique_ptr<PendingReply> p) {
    {
      std::lock_guard hold(lock);
      p->parts = sent;
    }
    // A failure after a lost part is most likely the give-up's own, which no page is to see.
    if (away || lost) {
      p->ok = false;
      p->json_text.clear();
      append_json_string(p->json_text, kPartsLost);
    }
    deliver(std::move(p));
  }
};

// Parts wait here for the main loop, which hands on one of them per step: however many calls
// send parts at once, no step of the loop takes longer than one part.
class PartQueue {
 public:
  void push(std::function<void()> job) {
    std::lock_guard hold(lock_);
    jobs_.push_back(std::move(job));
    if (scheduled_) return;
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &PartQueue::step, this, nullptr);
  }

 private:
  static gboolean step(gpointer self) {
    auto* q = static_cast<PartQueue*>(self);
    std::function<void()> job;
    {
      std::lock_guard hold(q->lock_);
      job = std::move(q->jobs_.front());
      q->jobs_.pop_front();
    }
    job();
    std::lock_guard hold(q->lock_);
    if (!q->jobs_.empty()) return G_SOURCE_CONTINUE;
    q->scheduled_ = false;
    return G_SOURCE_REMOVE;
  }

  std::mutex lock_;
  std::deque<std::function<void()>> jobs_;
  bool scheduled_ = false;
};

// Lives as long as the process: pool threads may still hand it parts while the process ends.
PartQueue& part_queue() {
  static auto* queue = new PartQueue;
  return *queue;
}

// The world's keys are its own: letters, digits, dots, never anything a script could misread.
bool is_part_key(const std::string& key) {
  if (key.empty() || key.size() > 64) return false;
  for (char c : key)
    if (!g_ascii_isalnum(c) && c != '.') return false;
  return true;
}

// The call that hands a JSON part to the bridge's world.
std::string part_script(const std::string& key, const std::string& part) {
  std::string js;
  js.reserve(part.size() + key.size() + 32);
  js += "__shellPart(\"";
  js += key;
  js += "\",";
  append_json_string(js, part);
  js += ");";
  return js;
}

// A plain part (Base64, most of a large answer) goes as an argument of the call, not as script
// text: the page's engine then neither parses nor hashes it, it only takes it as a string.
GVariant* plain_part_args(const std::string& key, std::string part) {
  auto* text = new std::string(std::move(part));
  GBytes* bytes = g_bytes_new_with_free_func(text->c_str(), text->size() + 1,
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "k", g_variant_new_string(key.c_str()));
  // A plain part is printable ASCII, so its bytes are a valid string as they stand.
  g_variant_builder_add(&args, "{sv}", "t", g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE));
  g_bytes_unref(bytes);
  return g_variant_ref_sink(g_variant_builder_end(&args));
}

// The page has run a part's call (or never will): the next part may go. Finish is the call's
// own finishing function (script text or function with arguments); the bridge's world answers
// true when the calling document took the part.
template <JSCValue* (*Finish)(WebKitWebView*, GAsyncResult*, GError**)>
void part_taken(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<PageCall>> call(static_cast<std::shared_ptr<PageCall>*>(data));
  bool took = false;
  if (JSCValue* v = Finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    took = jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
    g_object_unref(v);
  }
  (*call)->leave(took);
}

void deliver(std::unique_ptr<PendingReply> p) {
  GBytes* bytes = g_bytes_new_static(p->json_text.data(), p->json_text.size());
  JSCValue* text = jsc_value_new_string_from_bytes(p->context, bytes);
  g_bytes_unref(bytes);
  std::string().swap(p->json_text);  // the engine has its copy; ours goes before the send
  JSCValue* ok = jsc_value_new_boolean(p->context, p->ok);
  GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
  g_ptr_array_add(items, ok);
  g_ptr_array_add(items, text);
  g_ptr_array_add(items, jsc_value_new_number(p->context, p->parts));
  JSCValue* v = jsc_value_new_array_from_garray(p->context, items);
  g_ptr_array_unref(items);
  webkit_script_message_reply_return_value(p->reply, v);
  g_object_unref(v);
  webkit_script_message_reply_unref(p->reply);
  g_object_unref(p->context);
#if defined(__GLIBC__)
  // The parts went out before the reply: their buffers are free now, in whichever thread's
  // heap they came from. Give those pages back at once, not when a heap next shrinks.
  if (p->parts > 0) malloc_trim(0);
#endif
}

std::string js_string_property(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* text = jsc_value_to_string(v);
    out = text;
    g_free(text);
  }
  if (v) g_object_unref(v);
  return out;
}

}  // namespace

// The calls of one window that wait for their reply, by the key the bridge's world gave each,
// so that a call can be given up: when the world says the page dropped it, when the window
// leaves the document that made it, and when the window goes. A call without a key the world
// could name is kept under one of the host's own. Main thread only.
class PageCalls {
 public:
  PageCalls() = default;
  PageCalls(const PageCalls&) = delete;
  PageCalls& operator=(const PageCalls&) = delete;
  // The window is gone, and with it every calling document.
  ~PageCalls() { leave_document(); }

  // Keeps a new call; answers the key it is kept under, which is world_key when that is free.
  std::string add(const std::string& world_key, std::shared_ptr<PageCall> call) {
    std::string key = world_key;
    if (key.empty() || calls_.count(key)) key = "#" + std::to_string(++unnamed_);
    calls_.emplace(key, std::move(call));
    return key;
  }
  // Once the call's reply is here.
  void remove(const std::string& key, const PageCall* call) {
    auto it = calls_.find(key);
    if (it != calls_.end() && it->second.get() == call) calls_.erase(it);
  }
  // The page gave the call up.
  void drop(const std::string& key) {
    if (auto it = calls_.find(key); it != calls_.end()) it->second->give_up(false);
  }
  // The window has left the document that made the calls kept so far.
  void leave_document() {
    for (auto& [key, call] : calls_) call->give_up(true);
  }

 private:
  std::unordered_map<std::string, std::shared_ptr<PageCall>> calls_;
  std::uint64_t unnamed_ = 0;
};

namespace {

// A reply on its way to the main thread, with its call and where the call is kept.
struct ReplyJob {
  std::unique_ptr<PendingReply> reply;
  std::shared_ptr<PageCall> call;
  std::weak_ptr<PageCalls> kept_in;
  std::string key;
};

gboolean deliver_reply(gpointer data) {
  std::unique_ptr<ReplyJob> job(static_cast<ReplyJob*>(data));
  if (auto calls = job->kept_in.lock()) calls->remove(job->key, job->call.get());
  job->call->settle(std::move(job->reply));
  return G_SOURCE_REMOVE;
}

}  // namespace

WebKitUserContentManager* GtkBackend::page_content(WindowRec* rec, const WindowConfig& cfg) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge's host side goes into the main frame's own world only; no other frame and no
  // page script can reach the channel.
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      shell_bridge_world_js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  auto add_script = [&](const std::string& js) {
    WebKitUserScript* s = webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 nullptr, nullptr);
    webkit_user_content_manager_add_script(content, s);
    webkit_user_script_unref(s);
  };
  for (const auto& js : app_->page_scripts()) add_script(js);
  for (const auto& js : cfg.init_scripts) add_script(js);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, kInvokeChannel, kBridgeWorld)) {
    g_object_unref(content);
    return nullptr;
  }
  g_signal_connect(content, "script-message-with-reply-received::shellInvoke",
                   G_CALLBACK(&GtkBackend::on_invoke), rec);
  rec->calls = std::make_shared<PageCalls>();
  return content;
}

void GtkBackend::on_load_committed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // The main frame shows a new document (a reload, another page, one back from the page cache):
  // the calls made before it are given up. The new document's own calls come after this.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WindowRec*>(data)->calls->leave_document();
}

gboolean GtkBackend::on_invoke(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  JSCContext* js = jsc_value_get_context(message);

  // Only the bridge's own world posts here: {url: its document's address, call: JSON text,
  // key: the world's name for the call}, or {drop: the key of a call the page gave up}.
  std::string url, text, key;
  if (jsc_value_is_object(message)) {
    if (std::string dropped = js_string_property(message, "drop"); !dropped.empty()) {
      if (is_part_key(dropped)) rec->calls->drop(dropped);
      JSCValue* none = jsc_value_new_null(js);
      webkit_script_message_reply_return_value(reply, none);
      g_object_unref(none);
      return TRUE;
    }
    url = js_string_property(message, "url");
    text = js_string_property(message, "call");
    key = js_string_property(message, "key");
  }
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);

  auto call_state = std::make_shared<PageCall>();
  // Kept before anything can answer: a command may answer at once, on this thread.
  const std::string kept_as = rec->calls->add(is_part_key(key) ? key : std::string(), call_state);
  // Parts go ahead only for a call the world can take them for.
  Responder::PartSink part_sink;
  if (kept_as == key) {
    part_sink = [owner = rec->owner, label = rec->label, key, call_state](std::string part, bool plain) {
      if (!call_state->enter()) return;  // given up: the page takes nothing more of this answer
      part_queue().push([owner, label, key, call_state, plain, part = std::move(part)]() mutable {
        auto it = owner->windows_.find(label);
        if (it == owner->windows_.end() || call_state->given_up()) {
          call_state->leave(false);
          return;
        }
        WebKitWebView* view = it->second->view;
        if (plain) {
          static const char kCall[] = "return __shellPart(k, t, 1);";
          GVariant* args = plain_part_args(key, std::move(part));
          webkit_web_view_call_async_javascript_function(view, kCall, -1, args, kBridgeWorld, nullptr, nullptr,
                                                         &part_taken<webkit_web_view_call_async_javascript_function_finish>,
                                                         new std::shared_ptr<PageCall>(call_state));
          g_variant_unref(args);
          return;
        }
        const std::string script = part_script(key, part);
        std::string().swap(part);
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                            nullptr, nullptr, &part_taken<webkit_web_view_evaluate_javascript_finish>,
                                            new std::shared_ptr<PageCall>(call_state));
      });
    };
  }
  Responder responder = Responder::with_text_sink(
      [reply, js, call_state, kept_in = std::weak_ptr<PageCalls>(rec->calls), kept_as](bool ok, std::string json_text) {
        auto p = std::make_unique<PendingReply>(PendingReply{reply, js, ok, std::move(json_text), 0});
        g_main_context_invoke(nullptr, &deliver_reply, new ReplyJob{std::move(p), call_state, kept_in, kept_as});
      },
      std::move(part_sink));

  Invoke call;
  if (auto refused = read_call(text, call)) {
    responder.reject(std::move(*refused));
    return TRUE;
  }
  call.window = rec->label;
  call.webview = rec->label;
  call.url = std::move(url);
  call.responder = std::move(responder);
  call.given_up = call_state->stop.get_token();
  rec->owner->app_->route(std::move(call));
  return TRUE;
}

bool GtkBackend::call_page(const std::string& label, std::uint64_t callback, const std::string& value) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return false;
  nlohmann::json detail = std::to_string(callback) + " " + value;
  std::string js = "__shellCallback(" + detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(it->second->view, js.c_str(), static_cast<gssize>(js.size()),
                                      kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
  return true;
}

}  // namespace shell
