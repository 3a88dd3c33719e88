#pragma once

#include <string_view>

#include "util/result.h"

namespace util {

/// Writes all of `bytes` to `fd`, going on after short writes and interruptions. Fails with the system
/// error's text; how much was written by then is unknown.
Status write_all(int fd, std::string_view bytes);

}  // namespace util
