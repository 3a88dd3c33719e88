/*
 * Checks that a verified signature's trusted comment names this product, this platform and exactly
 * the offered version. The comment is split at its first two spaces.
 */
#include "updater/signed_version.h"

#include <string>

#include "updater/manifest.h"
#include "util/utf8.h"

namespace updater {

namespace {

constexpr std::string_view kProduct = "korrin-tarvine-cloud";

}  // namespace

util::Status check_signed_version(const Signature& signature, std::string_view offered_version) {
  const std::string_view comment = signature.trusted_comment;
  const std::size_t first = comment.find(' ');
  // With a single space, or none, `second` is npos and both version and platform stay empty, which
  // fails below.
  const std::size_t second = first == std::string_view::npos ? first : comment.find(' ', first + 1);
  const std::string_view version =
      second == std::string_view::npos ? std::string_view{} : comment.substr(first + 1, second - first - 1);
  const std::string_view platform = second == std::string_view::npos ? std::string_view{} : comment.substr(second + 1);
  // A fourth word leaves a space in the platform and fails the check. When there is no space at
  // all, `substr(0, npos)` compares the whole comment.
  if (comment.substr(0, first) != kProduct || version.empty() || platform.empty() ||
      platform.find(' ') != std::string_view::npos) {
    return util::Error{"the update's signature names no version (trusted comment: \"" + util::lossy_utf8(comment) +
                       "\")"};
  }
  if (platform != kPlatform) {
    return util::Error{"the package is for " + util::lossy_utf8(platform) + "; this program runs on " +
                       std::string(kPlatform)};
  }
  // Plain text equality: "v1.4.2" does not match "1.4.2".
  if (version != offered_version) {
    return util::Error{"the package is version " + util::lossy_utf8(version) + "; the update offers " +
                       std::string(offered_version)};
  }
  return {};
}

}  // namespace updater
