#pragma once
// The updater as the desktop shell offers it to the page: a check that remembers the offer it found, the
// installation of that offer, and the relaunch into the installed program. The shell routes its updater and
// process commands here and turns the results into replies; nothing here knows the page's protocol beyond
// the JSON value of an offer. Thread-safe: calls may come from several worker threads; an installation holds
// the service until it ends, so two never overlap.

#include <mutex>
#include <optional>
#include <string>

#include "json/json.h"
#include "updater/updater.h"
#include "util/result.h"
#include "util/semver.h"

namespace updater {

/// The installed program this process runs: the folder of its executable and the executable's file name,
/// read once at start (after an update the running executable's own path names the replaced folder). Fails
/// when the executable does not lie in an installed program folder ("korrin-tarvine-cloud"), so that a copy
/// run from its build folder never replaces that folder.
util::Result<InstallTarget> running_install_target();

class Service {
 public:
  /// `swap` is passed to every replacement of the program folder (a test seam; the defaults otherwise).
  Service(Settings settings, util::SemVer running, util::Result<InstallTarget> target, Limits limits = {},
          SwapOptions swap = {});

  /// null when no newer version is offered, else {"version", "currentVersion", "notes", "date"} (the last
  /// two null when the manifest has none). A found offer replaces the remembered one; a check that finds
  /// none or fails leaves it.
  util::Result<json::Value> check();

  /// Downloads and installs the remembered offer. Fails, before any download, when this copy is not
  /// installed or its program folder cannot be written (`check_program_folder_writable`), and with "no
  /// update has been offered" without an offer.
  util::Status download_and_install();
  /// The two halves of `download_and_install`: the package is kept between them.
  util::Status download();
  util::Status install();

  /// Replaces this process with the installed program's executable, or, for a copy that is not installed,
  /// with the executable that was running when the service was made (same environment, no arguments);
  /// returns only on failure. Every descriptor the program keeps open must be close-on-exec.
  util::Status restart() const;

 private:
  util::Status installable() const;
  util::Result<Offer> remembered() const;

  const Settings settings_;
  const util::SemVer running_;
  const util::Result<InstallTarget> target_;
  const Limits limits_;
  const SwapOptions swap_;
  std::string executable_;

  mutable std::mutex offer_mutex_;
  std::optional<Offer> offer_;
  std::mutex install_mutex_;  // held for a whole download or installation
  std::optional<std::pair<std::string, std::string>> package_;  // version, bytes
};

}  // namespace updater
