#pragma once
// Semantic versions ("MAJOR.MINOR.PATCH[-PRE][+BUILD]") and their precedence order.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers, empty for a release
  std::string build;  // ignored by the order

  /// Precedence order: build metadata ignored, a pre-release below its release, identifiers compared
  /// numerically when both are numeric, numeric below alphanumeric, a shorter list below a longer one.
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

/// Reads the strict form: no leading "v", no blanks, no leading zeros in numeric parts, non-empty identifiers
/// of [0-9A-Za-z-]. The error names the text.
Result<SemVer> parse_semver(std::string_view text);

std::string to_string(const SemVer& version);

}  // namespace util
