#pragma once
// The self-updater: asks the update address whether a newer version exists, downloads its package,
// verifies the package's minisign signature against the configured key before anything is unpacked, and
// replaces the installed program folder with it. Every call blocks its thread (network and disk); none may
// run on a GUI thread. Calls on one program folder must not overlap.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "updater/manifest.h"
#include "updater/program_folder.h"
#include "util/result.h"
#include "util/semver.h"

namespace updater {

struct Settings {
  /// Update addresses, asked in order until one answers with a manifest.
  std::vector<std::string> endpoints;
  /// Base64 of the minisign public-key file that packages must be signed with.
  std::string pubkey;
};

struct Limits {
  std::chrono::milliseconds check_deadline{30'000};
  std::size_t max_manifest_bytes = 1024 * 1024;
  /// For the whole package download, redirects included.
  std::chrono::milliseconds download_deadline{10 * 60'000};
  std::size_t max_package_bytes = 256u * 1024 * 1024;
  long max_redirects = 5;
};

/// Where the update goes: the installed program folder, replaced as a whole, and the file name of the
/// program's executable, which a package must carry.
struct InstallTarget {
  std::filesystem::path program_dir;
  std::string executable_name;
};

/// None when the manifest's version is not newer than `running`; an offer otherwise, with or without a
/// package for this platform. Fails when no address answers 2xx with a valid manifest; the error names the
/// fault (address unreachable, HTTP status, invalid manifest, version not semantic).
util::Result<std::optional<Offer>> check(const Settings& settings, const util::SemVer& running,
                                         const Limits& limits = {});

/// The offer's package, whole. Fails when the offer has no package for this platform, the address cannot be
/// reached, answers other than 2xx, redirects too often, sends more than the size limit or not everything it
/// announced, or the deadline passes.
util::Result<std::string> download(const Offer& offer, const Limits& limits = {});

/// Verifies `package` against the offer's signature and `settings.pubkey` and requires the version the
/// signature covers to be the offered one (`check_signed_version`), then replaces the program folder (see
/// `replace_program_folder`). Nothing is unpacked unless both hold; on any failure the installed folder is
/// left as it was.
util::Status install(const Offer& offer, std::string_view package, const Settings& settings,
                     const InstallTarget& target, const SwapOptions& options = {});

/// `download`, then `install`; fails before the download when the key cannot be read or the program folder
/// cannot be written (`check_program_folder_writable`).
util::Status download_and_install(const Offer& offer, const Settings& settings, const InstallTarget& target,
                                  const Limits& limits = {}, const SwapOptions& options = {});

}  // namespace updater
