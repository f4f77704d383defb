#include "shell/plugins/opener.hpp"

#include "shell/plugins/system_open.hpp"

extern const char shell_opener_js[];

namespace shell {

bool glob_match(std::string_view p, std::string_view t) {
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (pi < p.size() && p[pi] == t[ti]) {
      ++pi;
      ++ti;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

std::vector<std::string> LinkOpener::default_scope() {
  return {"mailto:*", "tel:*", "http://*", "https://*"};
}

std::string LinkOpener::page_script() const { return shell_opener_js; }

bool LinkOpener::in_scope(std::string_view url) const {
  for (auto& p : scope_)
    if (glob_match(p, url)) return true;
  return false;
}

// The navigation policy's call: the launch is started and its outcome dropped.
Result<void> LinkOpener::open_url(const std::string& url) {
  system::open_url(url, [](Result<void>) {});
  return {};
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
  auto text_arg = [&](const char* key) -> const std::string* {
    auto it = call.args.find(key);
    return it != call.args.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  if (command == "open_url") {
    const std::string* url = text_arg("url");
    if (!url) {
      call.responder.reject("invalid args `url` for command `open_url`: expected a string");
    } else if (!in_scope(*url)) {
      call.responder.reject("Not allowed to open url " + *url);
    } else {
      system::open_url(*url, settle(call.responder));
    }
    return true;
  }
  if (command == "reveal_item_in_dir") {
    const std::string* path = text_arg("path");
    if (!path) {
      call.responder.reject("invalid args `path` for command `reveal_item_in_dir`: expected a string");
    } else {
      system::reveal(*path, settle(call.responder));
    }
    return true;
  }
  return false;
}

}  // namespace shell
