/*
 * Exposes the updater to the shell with the state it needs between calls. The install target is
 * fixed when the service is made. `check` stores the offer it finds under `offer_mutex_`.
 * `download`, `install` and `download_and_install` read that offer through `remembered()` and then
 * run under `install_mutex_`, so no two of them overlap. `download` leaves a package keyed by its
 * version for `install`, and `restart` execs the executable path chosen at construction.
 */
#include "updater/service.h"

#include <unistd.h>

#include "util/executable_dir.h"
#include "util/os_error.h"

namespace updater {

namespace {

constexpr std::string_view kProgramFolderName = "korrin-tarvine-cloud";

}  // namespace

// Only the exact name of the executable's parent folder decides. For a program folder ending in
// that name, holding an executable "app", the target is that folder and "app". Any other parent
// folder, such as a build folder, fails.
util::Result<InstallTarget> running_install_target() {
  const auto exe = util::executable_path();
  if (!exe) return util::Error{"cannot find the running program"};
  if (exe->parent_path().filename() != kProgramFolderName) {
    return util::Error{"this copy of the program is not installed (" + exe->parent_path().string() +
                       "), so it cannot update itself"};
  }
  return InstallTarget{exe->parent_path(), exe->filename().string()};
}

Service::Service(Settings settings, util::SemVer running, util::Result<InstallTarget> target, Limits limits,
                 SwapOptions swap)
    : settings_(std::move(settings)), running_(std::move(running)), target_(std::move(target)), limits_(limits),
      swap_(std::move(swap)) {
  // Chosen once. Without an install target it falls back to the running executable, or to an empty
  // path when that cannot be found, in which case `restart` fails at `execv`.
  executable_ = target_ ? (target_->program_dir / target_->executable_name).string()
                        : util::executable_path().value_or("").string();
}

util::Result<json::Value> Service::check() {
  auto result = updater::check(settings_, running_, limits_);
  if (!result) return util::Error{result.error()};
  // No newer version: the remembered offer is left as it was.
  if (!result->has_value()) return json::Value(nullptr);
  const Offer& offer = **result;
  json::Value reply = json::Value::object();
  reply["version"] = offer.version;
  reply["currentVersion"] = offer.current_version;
  reply["notes"] = json::optional_text_value(offer.notes);
  reply["date"] = json::optional_text_value(offer.pub_date);
  // Only the assignment needs the lock; the reply is built from the local offer.
  std::lock_guard lock(offer_mutex_);
  offer_ = offer;
  return reply;
}

util::Status Service::installable() const {
  // Said before anything is downloaded: what cannot be installed is not worth the download.
  if (!target_) return util::Error{target_.error()};
  return check_program_folder_writable(target_->program_dir);
}

util::Result<Offer> Service::remembered() const {
  std::lock_guard lock(offer_mutex_);
  if (!offer_) return util::Error{"no update has been offered"};
  return *offer_;
}

util::Status Service::download_and_install() {
  // Runs before the offer lookup, so a copy that is not installed reports that even when nothing
  // has been offered.
  if (util::Status s = installable(); !s) return s;
  auto offer = remembered();
  if (!offer) return util::Error{offer.error()};
  // Taken after the cheap checks and held through the whole download and install.
  std::lock_guard lock(install_mutex_);
  return updater::download_and_install(*offer, settings_, *target_, limits_, swap_);
}

util::Status Service::download() {
  if (util::Status s = installable(); !s) return s;
  auto offer = remembered();
  if (!offer) return util::Error{offer.error()};
  std::lock_guard lock(install_mutex_);
  auto bytes = updater::download(*offer, limits_);
  if (!bytes) return util::Error{bytes.error()};
  // Replaces any package kept from an earlier download.
  package_.emplace(offer->version, std::move(*bytes));
  return {};
}

util::Status Service::install() {
  // Folder writability is not checked again here; only a missing install target is refused.
  if (!target_) return util::Error{target_.error()};
  auto offer = remembered();
  if (!offer) return util::Error{offer.error()};
  std::lock_guard lock(install_mutex_);
  // The package must be the one of the offer in force: a later check may have replaced it.
  if (!package_ || package_->first != offer->version) return util::Error{"the update has not been downloaded"};
  util::Status s = updater::install(*offer, package_->second, settings_, *target_, swap_);
  // Dropped whether the install succeeded or failed, so a retry needs a new `download`.
  package_.reset();
  return s;
}

util::Status Service::restart() const {
  // `execv` takes non-const pointers but does not write through them; argv[0] is the path itself
  // and no other arguments follow.
  char* const argv[] = {const_cast<char*>(executable_.c_str()), nullptr};
  execv(executable_.c_str(), argv);
  // Reached only when `execv` failed, so `errno` still holds its reason.
  return util::Error{"cannot start " + executable_ + ": " + util::os_error_text(errno)};
}

}  // namespace updater
