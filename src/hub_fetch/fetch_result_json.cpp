/*
 * Builds the answer text for a fetch result, either at once from a whole FetchResult or in pieces
 * through FetchResultJsonWriter. Both start from fetch_result_json_head, which writes the status
 * and escaped headers and leaves the body string open for the Base64 text and the closing.
 */
#include "src/hub_fetch/fetch_result_json.hpp"

#include <algorithm>

#include "shell/json_string.hpp"
#include "src/hub_fetch/base64.hpp"

using shell::append_json_string;

std::string fetch_result_json_head(std::uint16_t status, const HeaderList& headers, std::size_t body_size) {
  std::string out;
  std::size_t head = 64;
  // The estimate is 64 for the fixed text and 6 per header for two pairs of quotes, the colon and
  // the comma. It adds 4 characters per started group of 3 body bytes, so a 10-byte body adds 16.
  for (const auto& [name, value] : headers) head += name.size() + value.size() + 6;
  out.reserve(head + 4 * ((body_size + 2) / 3));
  out += "{\"status\":";
  out += std::to_string(status);
  out += ",\"headers\":{";
  bool first = true;
  for (const auto& [name, value] : headers) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, name);
    out += ':';
    append_json_string(out, value);
  }
  // Base64 needs no escapes: it goes straight into the text.
  out += "},\"body\":\"";
  return out;
}

std::string fetch_result_json(FetchResult result) {
  std::string out = fetch_result_json_head(result.status, result.headers, result.body.size() + 2);
  append_base64(out, result.body);
  // Swapping with an empty string frees the content's memory before the closing is appended.
  std::string().swap(result.body);
  out += "\"}";
  return out;
}

void FetchResultJsonWriter::content(std::string_view bytes) {
  if (held_size_) {
    char group[3];
    std::size_t n = held_size_;
    // held_ keeps the 0 to 2 bytes that do not yet make a group: with 1 held and 4 arriving, 2
    // complete the group and 2 are held again.
    std::copy(held_, held_ + n, group);
    while (n < 3 && !bytes.empty()) {
      group[n++] = bytes.front();
      bytes.remove_prefix(1);
    }
    if (n < 3) {
      std::copy(group, group + n, held_);
      held_size_ = n;
      return;
    }
    append_base64(text_, std::string_view(group, 3));
    held_size_ = 0;
  }
  const std::size_t whole = bytes.size() - bytes.size() % 3;
  append_base64(text_, bytes.substr(0, whole));
  held_size_ = bytes.size() - whole;
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end(), held_);
}

std::string FetchResultJsonWriter::finish() {
  // The held bytes are encoded last, so only the end of the text can carry a short group.
  append_base64(text_, std::string_view(held_, held_size_));
  held_size_ = 0;
  text_ += "\"}";
  return take();
}
