#include "util/utf8.h"

#include <cstddef>

namespace util {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Lead {
  int continuation_bytes;  // 0 for a byte that cannot start a sequence
  unsigned char second_min;
  unsigned char second_max;
};

// Well-formed UTF-8 byte sequences (RFC 3629 / Unicode Table 3-7): the lead byte fixes the sequence length
// and narrows the range of the second byte, which is what rules out overlong forms, surrogates and code
// points above U+10FFFF. Every later byte is 80..BF.
Lead classify(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};
}

constexpr char32_t kLeadBits[] = {0, 0x1F, 0x0F, 0x07};

}  // namespace

std::optional<CodePoint> decode_at(std::string_view s, std::size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return CodePoint{b, 1};
  const Lead lead = classify(b);
  const auto extra = static_cast<std::size_t>(lead.continuation_bytes);
  if (extra == 0 || s.size() - pos <= extra) return std::nullopt;
  char32_t cp = b & kLeadBits[extra];
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(s[pos + k]);
    const unsigned char min = k == 1 ? lead.second_min : 0x80;
    const unsigned char max = k == 1 ? lead.second_max : 0xBF;
    if (c < min || c > max) return std::nullopt;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  return CodePoint{cp, extra + 1};
}

std::optional<CodePoint> decode_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    if (auto cp = decode_at(s, end - len); cp && cp->length == len) return cp;
  }
  return std::nullopt;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto cp = decode_at(bytes, i);
    if (!cp) return false;
    i += cp->length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(bytes[i]);
      ++i;
      continue;
    }
    const Lead lead = classify(b);
    if (lead.continuation_bytes == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    // Take continuation bytes while they fit. On the first that does not (or at the end of the input) the
    // bytes taken so far are one maximal subpart: one U+FFFD for all of them, and the offending byte is
    // looked at again as the possible start of the next sequence.
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 0; k < lead.continuation_bytes; ++k, ++j) {
      const unsigned char min = k == 0 ? lead.second_min : 0x80;
      const unsigned char max = k == 0 ? lead.second_max : 0xBF;
      if (j >= bytes.size() || static_cast<unsigned char>(bytes[j]) < min ||
          static_cast<unsigned char>(bytes[j]) > max) {
        complete = false;
        break;
      }
    }
    if (complete) {
      out.append(bytes.substr(i, j - i));
    } else {
      out.append(kReplacement);
    }
    i = j;
  }
  return out;
}

}  // namespace util
