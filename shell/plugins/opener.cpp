/*
 * Implements the opener plugin: initialize loads allow and deny URL patterns from the permission
 * set and keeps the application, and handle serves open_url and reveal_item_in_dir. Each command
 * checks its arguments, then the scope (open_url only), then the window's launch gate. Only then
 * does it hand the target to the desktop and settle the page's promise once the desktop answers.
 * The navigation policy's open_url skips scope and gate and drops the outcome.
 */
#include "shell/plugins/opener.hpp"

#include "shell/app.hpp"
#include "shell/ipc/invoke_args.hpp"
#include "shell/launch_gate.hpp"
#include "shell/platform.hpp"

extern const char shell_opener_js[];

namespace shell {

std::vector<std::string> LinkOpener::default_scope() {
  return {"mailto:*", "tel:*", "http://*", "https://*"};
}

std::string LinkOpener::page_script() const { return shell_opener_js; }

namespace {

bool holds_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // C0 controls and DEL are single bytes; the C1 controls U+0080..U+009F are the two-byte UTF-8
    // forms C2 80..C2 9F, so "a\xC2\x85b" is refused.
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F in UTF-8
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

// Entries without a string "url" field are skipped.
std::vector<std::string> url_patterns(const std::vector<nlohmann::json>& entries) {
  std::vector<std::string> out;
  for (auto& e : entries)
    if (auto it = e.find("url"); it != e.end() && it->is_string()) out.push_back(*it);
  return out;
}

}  // namespace

bool url_in_scope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                  std::string_view url, bool names_program) {
  if (holds_control_character(url)) return false;
  for (auto& p : deny)
    if (glob_match(p, url)) return false;
  // No allow entry names a program, so none matches a call that names one.
  if (names_program) return false;
  for (auto& p : allow)
    if (glob_match(p, url)) return true;
  return false;
}

Result<void> LinkOpener::initialize(AppHandle& app) {
  const ScopeLists* scope = app.context().capabilities.global_scope(name());
  // Without a scope for this plugin both lists end up empty, so open_url refuses every address;
  // default_scope holds only before initialize runs.
  allow_ = scope ? url_patterns(scope->allow) : std::vector<std::string>{};
  deny_ = scope ? url_patterns(scope->deny) : std::vector<std::string>{};
  app_ = app;
  return {};
}

bool LinkOpener::admit(const Invoke& call, const std::string& target) const {
  return app_ && app_->admit_launch(call.window, target);
}

// The navigation policy's call: the launch is started and its outcome dropped.
Result<void> LinkOpener::open_url(const std::string& url) {
  launch(url, [](Result<void>) {});
  return {};
}

void LinkOpener::launch(const std::string& url, system::Done done) {
  system::open_url(url, std::move(done));
}

namespace {

// Settles the page's promise once the desktop has answered.
system::Done settle(Responder responder) {
  return [responder](Result<void> r) {
    if (r) responder.resolve(nullptr);
    else responder.reject(r.error());
  };
}

}  // namespace

bool LinkOpener::handle(std::string_view command, Invoke& call) {
  if (command == "open_url") {
    const std::string* url = text_arg(call, "url");
    const std::string* with = text_arg(call, "with");
    // A "with" that is present but JSON null counts as absent; any other non-string value is
    // rejected below.
    auto program = call.args.find("with");
    if (!url) {
      call.responder.reject(invalid_arg("url", command, "a string"));
    } else if (program != call.args.end() && !program->is_null() && !with) {
      call.responder.reject(invalid_arg("with", command, "a string"));
    } else if (!url_in_scope(allow_, deny_, *url, with != nullptr)) {
      call.responder.reject("Not allowed to open url " + *url + (with ? " with " + *with : ""));
    } else if (!admit(call, *url)) {
      call.responder.reject(refused_launch("opening url", *url));
    } else {
      // The responder is captured by value in the callback, which runs on the main loop once the
      // desktop answers.
      launch(*url, settle(call.responder));
    }
    return true;
  }
  if (command == "reveal_item_in_dir") {
    const std::string* path = text_arg(call, "path");
    // A NUL would cut the path short on its way to the desktop.
    if (!path || path->find('\0') != std::string::npos) {
      call.responder.reject(invalid_arg("path", command, "a string without NUL"));
    } else if (!admit(call, *path)) {
      call.responder.reject(refused_launch("revealing", *path));
    } else {
      system::reveal(*path, settle(call.responder));
    }
    return true;
  }
  // Unknown commands return false and leave the call untouched, as Plugin::handle requires.
  return false;
}

}  // namespace shell
