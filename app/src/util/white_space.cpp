#include "util/white_space.h"

#include <cstddef>
#include <cstdint>

namespace util {

namespace {

// Unicode's White_Space property.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Length of the well-formed multi-byte sequence ending at `end` (exclusive), with its code point; 0 when
// the bytes before `end` do not end in one. ASCII is handled by the caller.
std::size_t sequence_before(std::string_view s, std::size_t end, std::uint32_t& cp) {
  for (std::size_t len = 2; len <= 3 && len <= end; ++len) {
    const auto lead = static_cast<unsigned char>(s[end - len]);
    if ((len == 2 && (lead & 0xE0) != 0xC0) || (len == 3 && (lead & 0xF0) != 0xE0)) continue;
    std::uint32_t v = lead & (len == 2 ? 0x1Fu : 0x0Fu);
    for (std::size_t i = end - len + 1; i < end; ++i) {
      const auto b = static_cast<unsigned char>(s[i]);
      if ((b & 0xC0) != 0x80) return 0;
      v = (v << 6) | (b & 0x3Fu);
    }
    cp = v;
    return len;
  }
  return 0;  // every white-space code point above ASCII takes two or three bytes
}

std::size_t sequence_at(std::string_view s, std::size_t pos, std::uint32_t& cp) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  const std::size_t len = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
  if (len == 0 || pos + len > s.size()) return 0;
  std::uint32_t v = lead & (len == 2 ? 0x1Fu : 0x0Fu);
  for (std::size_t i = pos + 1; i < pos + len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b & 0x3Fu);
  }
  cp = v;
  return len;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::uint32_t cp = static_cast<unsigned char>(s[begin]);
    std::size_t len = 1;
    if (cp >= 0x80) len = sequence_at(s, begin, cp);
    if (len == 0 || !is_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::uint32_t cp = static_cast<unsigned char>(s[end - 1]);
    std::size_t len = 1;
    if (cp >= 0x80) len = sequence_before(s, end, cp);
    if (len == 0 || end - len < begin || !is_white_space(cp)) break;
    end -= len;
  }
  return s.substr(begin, end - begin);
}

}  // namespace util
