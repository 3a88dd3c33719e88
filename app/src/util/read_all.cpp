#include "util/read_all.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/os_error.h"

namespace util {

Result<std::string> read_all(int fd, std::size_t max_bytes) {
  std::string text;
  char buf[8192];
  for (;;) {
    // One byte past the limit is enough to tell that the file is too long.
    const std::size_t room = max_bytes - text.size();
    const std::size_t want = room >= sizeof buf ? sizeof buf : room + 1;
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{os_error_text(errno)};
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > max_bytes) return Error{"The file is longer than " + std::to_string(max_bytes) + " bytes"};
  }
}

}  // namespace util
