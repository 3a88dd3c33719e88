#include "util/os_error.h"

#include <cstring>

namespace util {

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r: returns a pointer that may or may not be `buf`; thread-safe unlike strerror.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace util
