#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "util/result.h"

namespace util {

/// Reads `fd` to its end, going on after short reads and interruptions. Fails with the system error's text,
/// or when it holds more than `max_bytes` (then after reading one byte past them, never the rest).
Result<std::string> read_all(int fd, std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace util
