#pragma once
// The bytes of one request as they go out on the connection.
#include <optional>
#include <string>
#include <string_view>

#include "src/hub_fetch/fetch_types.hpp"

// In order: head, then body, then end; a small content travels inside head.
struct RequestBytes {
  std::string head;
  std::string_view body;
  std::string end;
  std::size_t head_size = 0;  // request line, header lines and blank line alone
};

// The request line, "Host" (host_line), User-Agent and Accept unless the page's headers have
// them, the page's headers in their order (already checked), Accept-Encoding unless the
// request has one or a range, and the content with its length. A page that asks for a chunked
// transfer coding gets its content sent in one chunk, without a length.
RequestBytes request_bytes(std::string_view method, std::string_view target, std::string_view host_line,
                           const HeaderList& headers, const std::optional<std::string>& body);

// The client's own identification.
const std::string& user_agent();
