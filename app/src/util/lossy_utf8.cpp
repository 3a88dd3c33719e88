#include "util/lossy_utf8.h"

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

}  // namespace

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
