/*
 * Builds the "image" command family, in which pages turn raw RGBA bytes, encoded image bytes or an
 * image file into an Icon stored in the shared ResourceTable, and get back that entry's id. Later
 * calls pass the id as "rid" to read the pixels or the size. The with_image wrapper looks the id
 * up first and rejects the call when the id is missing or holds something other than an Icon. Byte
 * arguments arrive as JSON arrays of integers, and byte_list packs them into a string before
 * anything reads them.
 */
#include <limits>

#include "shell/families/builtin_families.hpp"
#include "shell/families/command_family.hpp"
#include "shell/families/resource_table.hpp"
#include "shell/platform.hpp"

namespace shell {
namespace {

// A list of byte values under key, or nothing when it holds anything else.
std::optional<std::string> byte_list(const Invoke& call, const char* key) {
  // Non-object arguments, such as an array or null, give nothing, so the caller rejects the call
  // instead of searching a non-object.
  if (!call.args.is_object()) return std::nullopt;
  auto it = call.args.find(key);
  if (it == call.args.end() || !it->is_array()) return std::nullopt;
  std::string out;
  // Each array entry becomes one char, so the result's size equals the array's length.
  out.reserve(it->size());
  for (auto& b : *it) {
    // A single entry such as 256, -1 or 1.5 rejects the whole list rather than being wrapped into
    // a byte.
    if (!b.is_number_integer() || b < 0 || b > 255) return std::nullopt;
    out.push_back(static_cast<char>(b.get<int>()));
  }
  return out;
}

// On failure the decoder's error text becomes the rejection. On success the Icon moves into the
// table, and the page receives the new id.
void hand_out(ResourceTable& table, Invoke& call, Result<Icon> image) {
  if (!image) return call.responder.reject(image.error());
  call.responder.resolve(table.add(std::move(image.value())));
}

}  // namespace

std::unique_ptr<Plugin> make_image_family(ResourceTable& table) {
  // The handlers capture a raw pointer, so the table must outlive this family and every handler it
  // holds.
  ResourceTable* t = &table;
  // Wraps a reader of an Icon in a handler that first validates "rid" and resolves it to an Icon.
  auto with_image = [t](std::string_view command, std::function<nlohmann::json(const Icon&)> read) {
    return [t, command, read](Invoke& call) {
      auto rid = id_arg(call, "rid");
      if (!rid) return call.responder.reject(invalid_arg("rid", command, "a resource id"));
      // get<Icon> returns null both for an unknown id and for an id that holds another type, so
      // both cases get the same rejection.
      const Icon* image = t->get<Icon>(*rid);
      if (!image) return call.responder.reject("resource id " + std::to_string(*rid) + " is no image");
      call.responder.resolve(read(*image));
    };
  };
  return std::make_unique<CommandFamily>(
      "image",
      std::vector<std::pair<std::string_view, CommandFamily::Handler>>{
          {"from_rgba",
           [t](Invoke& call) {
             auto rgba = byte_list(call, "rgba");
             auto w = id_arg(call, "width"), h = id_arg(call, "height");
             // One message covers all three arguments, whichever of them is wrong.
             if (!rgba || !w || !h) return call.responder.reject(invalid_arg("rgba", "from_rgba", "bytes, a width and a height"));
             // Compared by division first, so no product can overflow.
             const bool fills = *w == 0 || *h == 0 ? rgba->empty()
                                                   : *w <= std::numeric_limits<std::uint32_t>::max() &&
                                                         *h <= rgba->size() / 4 / *w && *w * *h * 4 == rgba->size();
             // With width 2 and height 3, 24 bytes give 24/4/2 = 3 ≥ 3 and 2*3*4 = 24, so they
             // fill. 20 bytes give 2 < 3 and are refused before any product is formed. A zero side
             // fills only with an empty list.
             if (!fills)
               return call.responder.reject("the pixels do not fill " + std::to_string(*w) + " x " + std::to_string(*h));
             // Width was checked against the uint32 range above. The pixel bytes are copied one
             // for one into the Icon.
             Icon image{{rgba->begin(), rgba->end()}, static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
             call.responder.resolve(t->add(std::move(image)));
           }},
          {"from_bytes",
           [t](Invoke& call) {
             auto bytes = byte_list(call, "bytes");
             if (!bytes) return call.responder.reject(invalid_arg("bytes", "from_bytes", "a list of bytes"));
             // Any error reported by system::decode_image passes through hand_out as the rejection
             // text.
             hand_out(*t, call, system::decode_image(*bytes));
           }},
          {"from_path",
           [t](Invoke& call) {
             const std::string* path = text_arg(call, "path");
             // A NUL would cut the path short on its way to the file system.
             if (!path || path->find('\0') != std::string::npos)
               return call.responder.reject(invalid_arg("path", "from_path", "a string without NUL"));
             // Errors from loading the file are passed to the page unchanged, the same way as
             // decode errors.
             hand_out(*t, call, system::load_image_file(*path));
           }},
          {"rgba", with_image("rgba", [](const Icon& i) { return nlohmann::json(i.rgba); })},
          {"size", with_image("size", [](const Icon& i) {
             return nlohmann::json{{"width", i.width}, {"height", i.height}};
           })},
      });
}

}  // namespace shell
