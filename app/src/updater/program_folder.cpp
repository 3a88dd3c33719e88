#include "updater/program_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "updater/staged_program.h"
#include "updater/unpack.h"
#include "util/os_error.h"

namespace updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDeploymentFile = "deployment.json";

fs::path beside(const fs::path& program_dir, std::string_view suffix) {
  fs::path dir = program_dir.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();  // "…/korrin-tarvine-cloud/"
  return dir.parent_path() / ("." + dir.filename().string() + std::string(suffix));
}

bool entry_exists(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0;
}

util::Error os_failure(const std::string& what, int errnum) {
  return util::Error{what + ": " + util::os_error_text(errnum)};
}

util::Status remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return os_failure("cannot remove " + p.string(), ec.value());
  return {};
}

bool stop_at(const SwapOptions& options, SwapPoint point) {
  return options.continue_at && !options.continue_at(point);
}

util::Error interrupted() { return util::Error{"the update was interrupted"}; }

util::Status carry_deployment(const fs::path& from_dir, const fs::path& to_dir) {
  const fs::path from = from_dir / kDeploymentFile;
  const fs::path to = to_dir / kDeploymentFile;
  if (!entry_exists(from)) return {};
  std::error_code ec;
  fs::remove(to, ec);
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || ec) {
    return os_failure("cannot carry " + from.string() + " over to the update", ec.value());
  }
  // Every local user's launch reads it, as the installation lays it out; the copy would otherwise keep
  // whatever mode an older installation gave it (owner-only), and the others' launches would lose their
  // server.
  fs::permissions(to, fs::perms(0644), ec);
  if (ec) return os_failure("cannot make " + to.string() + " readable by every user", ec.value());
  return {};
}

}  // namespace

util::Status check_program_folder_writable(const fs::path& program_dir) {
  fs::path dir = program_dir.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();
  for (const fs::path& folder : {dir, dir.parent_path()}) {
    // A folder missing after an interrupted swap is put back (or replaced) from the one that holds it.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && !(folder == dir && errno == ENOENT)) {
      return util::Error{"cannot install the update: this user cannot write to " + folder.string() + " (" +
                         util::os_error_text(errno) +
                         "); a program installed for all users is updated by reinstalling it"};
    }
  }
  return {};
}

fs::path staging_folder(const fs::path& program_dir) { return beside(program_dir, ".new"); }
fs::path retired_folder(const fs::path& program_dir) { return beside(program_dir, ".old"); }

util::Status recover_program_folder(const fs::path& program_dir) {
  const fs::path retired = retired_folder(program_dir);
  if (!entry_exists(program_dir) && entry_exists(retired)) {
    if (std::rename(retired.c_str(), program_dir.c_str()) != 0) {
      return os_failure("cannot put the program back from " + retired.string(), errno);
    }
  }
  // Left-overs are either a half-unpacked update or the program an update replaced; neither is needed.
  (void)remove_tree(staging_folder(program_dir));
  if (entry_exists(program_dir)) (void)remove_tree(retired);
  return {};
}

util::Status replace_program_folder(const fs::path& program_dir, std::string_view executable_name,
                                    std::string_view version, std::string_view package,
                                    const SwapOptions& options) {
  if (util::Status s = check_program_folder_writable(program_dir); !s) return s;
  if (util::Status s = recover_program_folder(program_dir); !s) return s;
  const fs::path staged = staging_folder(program_dir);
  const fs::path retired = retired_folder(program_dir);

  // Unpacking checks every write and its bounds as it goes; then what it unpacked must be a program that
  // starts here, with its sync tool, and is the version on offer.
  util::Status prepared = unpack_package(package, staged);
  if (prepared) prepared = check_staged_program(staged, executable_name, version);
  if (prepared) prepared = carry_deployment(program_dir, staged);
  if (!prepared) {
    (void)remove_tree(staged);
    return prepared;
  }
  if (stop_at(options, SwapPoint::staged)) return interrupted();

  if (options.exchange &&
      renameat2(AT_FDCWD, program_dir.c_str(), AT_FDCWD, staged.c_str(), RENAME_EXCHANGE) == 0) {
    // The old program now sits under the staging name, which recovery clears like any left-over.
    if (stop_at(options, SwapPoint::swapped)) return interrupted();
    (void)remove_tree(staged);
    return {};
  }
  if (options.exchange && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    int err = errno;
    (void)remove_tree(staged);
    return os_failure("cannot swap the update in", err);
  }

  if (std::rename(program_dir.c_str(), retired.c_str()) != 0) {
    int err = errno;
    (void)remove_tree(staged);
    return os_failure("cannot move the old program aside", err);
  }
  if (stop_at(options, SwapPoint::between_renames)) return interrupted();
  if (std::rename(staged.c_str(), program_dir.c_str()) != 0) {
    int err = errno;
    (void)std::rename(retired.c_str(), program_dir.c_str());
    (void)remove_tree(staged);
    return os_failure("cannot move the update in", err);
  }
  if (stop_at(options, SwapPoint::swapped)) return interrupted();
  (void)remove_tree(retired);
  return {};
}

}  // namespace updater
