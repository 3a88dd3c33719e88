#pragma once
// Unicode normalization form C. The sync tool matches the names of the two sides in this form, so two
// spellings of one name (a letter with its accent as one character or as two) are one file to it.

#include <string>
#include <string_view>

namespace util {

/// `text` in normalization form C. Ill-formed UTF-8 is first read as `lossy_utf8` reads it; a text that cannot
/// be normalized comes back as that reading.
std::string nfc(std::string_view text);

}  // namespace util
