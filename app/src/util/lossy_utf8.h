#pragma once

#include <string>
#include <string_view>

namespace util {

/// The bytes as UTF-8 text: valid sequences are kept as they are, and each maximal subpart of an ill-formed
/// sequence becomes one U+FFFD (the Unicode Standard's recommended practice, the same as the WHATWG decoder).
/// Never fails.
std::string lossy_utf8(std::string_view bytes);

}  // namespace util
