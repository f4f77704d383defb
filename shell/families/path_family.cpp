/*
 * Builds the "path" command family, whose handlers unpack page arguments and hand them to the text
 * operations in shell::paths. on_path serves commands that take one "path" string, and the local
 * on_paths wrapper serves those that take a "paths" list. Both reject with invalid_arg when the
 * argument has the wrong shape. resolve_directory maps a folder name through
 * system::known_directory, using the identifier copied from the context when the family is built.
 * resolve builds on the process's current directory, read again at each call.
 */
#include <unistd.h>

#include "shell/context.hpp"
#include "shell/families/builtin_families.hpp"
#include "shell/families/command_family.hpp"
#include "shell/families/path_ops.hpp"
#include "shell/platform.hpp"

namespace shell {
namespace {

std::string current_directory() {
  // A working directory longer than the buffer, or any getcwd failure, makes "/" the base for
  // resolve.
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// A list of texts under `paths`, or nothing.
std::optional<std::vector<std::string>> text_list(const Invoke& call) {
  // An empty array gives an empty list, which join turns into "." and resolve into the current
  // directory.
  if (!call.args.is_object()) return std::nullopt;
  auto it = call.args.find("paths");
  if (it == call.args.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (auto& p : *it) {
    // One non-string entry rejects the whole list.
    if (!p.is_string()) return std::nullopt;
    out.push_back(p.get<std::string>());
  }
  return out;
}

// Runs op on the text argument `path`, or rejects the call.
CommandFamily::Handler on_path(std::string_view command, std::function<nlohmann::json(const std::string&, const Invoke&)> op) {
  // op also receives the call, so it can read extra arguments such as basename's "ext".
  return [command, op](Invoke& call) {
    if (const std::string* p = text_arg(call, "path")) call.responder.resolve(op(*p, call));
    else call.responder.reject(invalid_arg("path", command, "a string"));
  };
}

}  // namespace

std::unique_ptr<Plugin> make_path_family(const AppContext& context) {
  // The identifier is copied, so the handler keeps its own string and holds no reference into the
  // context.
  std::string identifier = context.config.identifier;
  auto on_paths = [](std::string_view command, std::function<std::string(const std::vector<std::string>&)> op) {
    return [command, op](Invoke& call) {
      if (auto list = text_list(call)) call.responder.resolve(op(*list));
      else call.responder.reject(invalid_arg("paths", command, "a list of strings"));
    };
  };
  return std::make_unique<CommandFamily>(
      "path", std::vector<std::pair<std::string_view, CommandFamily::Handler>>{
                  {"resolve_directory",
                   [identifier](Invoke& call) {
                     const std::string* dir = text_arg(call, "directory");
                     if (!dir) return call.responder.reject(invalid_arg("directory", "resolve_directory", "a string"));
                     // Unknown names and folders the desktop lacks both give nothing, and both get
                     // the same rejection.
                     auto base = system::known_directory(*dir, identifier);
                     if (!base) return call.responder.reject("unknown path: " + *dir);
                     // Without a "path" text, the folder itself comes back normalized. With one,
                     // it is joined under the folder. For example, "/home/u" with "a/../b" gives
                     // "/home/u/b", and with "/etc" gives "/home/u/etc", since the repeated slash
                     // collapses.
                     const std::string* sub = text_arg(call, "path");
                     call.responder.resolve(sub ? paths::join({*base, *sub}) : paths::normalize(*base));
                   }},
                  {"resolve", on_paths("resolve", [](auto& l) { return paths::resolve(l, current_directory()); })},
                  {"normalize", on_path("normalize", [](auto& p, auto&) { return paths::normalize(p); })},
                  {"join", on_paths("join", [](auto& l) { return paths::join(l); })},
                  {"basename", on_path("basename", [](auto& p, const Invoke& call) {
                     const std::string* ext = text_arg(call, "ext");
                     // A missing "ext" becomes an empty view, which basename treats as nothing to
                     // strip.
                     return paths::basename(p, ext ? *ext : std::string_view());
                   })},
                  {"dirname", on_path("dirname", [](auto& p, auto&) { return paths::dirname(p); })},
                  {"extname", on_path("extname", [](auto& p, auto&) {
                     auto e = paths::extname(p);
                     // A path without an extension answers JSON null.
                     return e ? nlohmann::json(*e) : nlohmann::json();
                   })},
                  {"is_absolute", on_path("is_absolute", [](auto& p, auto&) { return paths::is_absolute(p); })},
              });
}

}  // namespace shell
