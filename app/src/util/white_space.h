#pragma once

#include <string_view>

namespace util {

/// `s` without the characters of Unicode's White_Space property at its start and end. Ill-formed bytes are
/// not white space: trimming stops at them.
std::string_view trim_white_space(std::string_view s);

}  // namespace util
