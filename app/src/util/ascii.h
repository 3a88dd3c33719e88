#pragma once
// Text helpers for protocol fields, where only ASCII letters have a case and blanks are a known set of bytes.

#include <string_view>

namespace util {

/// Equal but for the case of ASCII letters; other bytes compare as they are.
bool ascii_iequals(std::string_view a, std::string_view b);

/// `s` without the bytes in `blanks` at its start and end.
std::string_view trim_bytes(std::string_view s, std::string_view blanks);

}  // namespace util
