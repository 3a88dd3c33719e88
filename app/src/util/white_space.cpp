/*
 * Trims Unicode white space from both ends of a UTF-8 view. It decodes forward from the start,
 * then backward from the end. The result is a sub-view of the input, so no copy is made.
 */
#include "util/white_space.h"

#include <cstddef>
#include <cstdint>

#include "util/utf8.h"

namespace util {

namespace {

// Unicode's White_Space property.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto cp = decode_at(s, begin);
    if (!cp || !is_white_space(cp->value)) break;
    begin += cp->length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    const auto cp = decode_before(s, end);
    // The end - length < begin check keeps the backward scan from reaching into characters already
    // trimmed from the front.
    if (!cp || end - cp->length < begin || !is_white_space(cp->value)) break;
    end -= cp->length;
  }
  return s.substr(begin, end - begin);
}

}  // namespace util
