/*
 * Parses, orders and prints semantic versions. parse_semver cuts the build suffix at the first
 * '+', then the pre-release at the first '-' of what is left, and wants exactly three
 * dot-separated numbers in the core. The helpers check each identifier and number. The order
 * compares the three numbers, then the pre-release identifiers pair by pair through
 * compare_identifier, and never looks at the build. to_string writes the fields back in the same
 * form.
 */
#include "util/semver.h"

#include <charconv>
#include <limits>
#include <vector>

namespace util {

namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Empty parts are kept: "1..2" gives "1", "", "2", so a doubled, leading or trailing dot fails the
// callers' non-empty checks.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// A lone "0" is allowed but "01" is not; a value too large for 64 bits makes from_chars report out
// of range, and the number is refused.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  for (auto id : split_dots(s)) {
    if (!is_identifier(id)) return false;
    if (numeric_without_leading_zero && is_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Numeric identifiers carry no leading zeros, so the longer one is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // With one numeric and one alphanumeric identifier, the numeric one ranks lower: "1" < "alpha".
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release ranks above any pre-release of the same core: for 1.0.0-rc against 1.0.0, false <=>
  // true gives less.
  if (pre.empty() || other.pre.empty()) return pre.empty() <=> other.pre.empty();
  const auto a = split_dots(pre), b = split_dots(other.pre);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When every shared identifier is equal, the longer list is larger: alpha < alpha.1.
  return a.size() <=> b.size();
}

Result<SemVer> parse_semver(std::string_view text) {
  const Error invalid{"not a semantic version: \"" + std::string(text) + "\""};
  SemVer v;
  std::string_view rest = text;
  // The '+' is cut first, so a '-' inside the build metadata is not read as the start of a
  // pre-release. Build identifiers may keep leading zeros.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return invalid;
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return invalid;
    rest = rest.substr(0, dash);
  }
  const auto core = split_dots(rest);
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch)) {
    return invalid;
  }
  return v;
}

std::string to_string(const SemVer& v) {
  std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) s += "-" + v.pre;
  if (!v.build.empty()) s += "+" + v.build;
  return s;
}

}  // namespace util
