/*
 * Compares and trims protocol text byte by byte; only A to Z have a case, whatever the locale.
 */
#include "util/ascii.h"

namespace util {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_bytes(std::string_view s, std::string_view blanks) {
  const std::size_t begin = s.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  // A non-blank byte exists, so find_last_not_of succeeds: "  ab " gives begin 2, length 3-2+1=2.
  return s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
}

}  // namespace util
