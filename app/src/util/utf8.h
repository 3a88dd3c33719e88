#pragma once
// The one home of UTF-8 decoding: well-formed means RFC 3629 (no overlong forms, no surrogates, nothing past
// U+10FFFF); NUL is a character like any other.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace util {

/// One decoded character and the number of bytes it took.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

/// The well-formed sequence starting at `pos` (which must be inside `s`); none when the bytes there are not one.
std::optional<CodePoint> decode_at(std::string_view s, std::size_t pos);

/// The well-formed sequence ending just before `end` (at most `s.size()`); none when the bytes before it do
/// not end in one.
std::optional<CodePoint> decode_before(std::string_view s, std::size_t end);

/// True when all of `bytes` is well-formed UTF-8.
bool is_utf8(std::string_view bytes);

/// The bytes as UTF-8 text: valid sequences are kept as they are, and each maximal subpart of an ill-formed
/// sequence becomes one U+FFFD (the Unicode Standard's recommended practice, the same as the WHATWG decoder).
/// Never fails.
std::string lossy_utf8(std::string_view bytes);

/// Appends the UTF-8 form of `cp`, which must be a Unicode scalar value.
void append_utf8(std::string& out, char32_t cp);

}  // namespace util
