#pragma once
// The update manifest served at the update address, and the offer made from it.
//
// The manifest is one JSON object: "version" (a semantic version, required), "notes" and "pub_date"
// (texts, may be absent or null), "platforms" (required object) mapping platform names to
// {"url": address of the package, "signature": base64 of the package's minisign signature file}. Other
// keys are skipped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/semver.h"

namespace updater {

/// The one platform this build installs.
inline constexpr std::string_view kPlatform = "linux-x86_64";

/// The longest version text a manifest may offer. The manifest is not signed, and its version reaches the
/// page's banner and the updater's error texts; no release needs more.
inline constexpr std::size_t kMaxVersionBytes = 256;

struct Package {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  util::SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  /// The entry for `kPlatform`; none when the manifest lists other platforms only.
  std::optional<Package> package;
};

/// Reads the manifest strictly (one JSON value, no duplicate keys, a version of at most `kMaxVersionBytes`).
/// The error names the fault.
util::Result<UpdateManifest> parse_manifest(std::string_view text);

struct Offer {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<Package> package;
};

/// An offer only when the manifest's version is newer than `running` by precedence order.
std::optional<Offer> offer_from(const UpdateManifest& manifest, const util::SemVer& running);

}  // namespace updater
