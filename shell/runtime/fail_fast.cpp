#include "shell/runtime/fail_fast.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace shell {

void fail_fast(std::string_view message) {
  std::string line(message);
  line += '\n';
  // write(2) directly: no buffer that an abort could lose.
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  std::abort();
}

}  // namespace shell
