#pragma once
// Replaces the installed program folder as a whole. The new folder is made beside the installed one (same
// file system, so renames are atomic) and swapped in by renames; whatever moment the process is stopped at,
// the installed folder's path holds either the old program or the new one, whole, or — only where the file
// system cannot exchange two folders in one step — the old one is left under its side name and
// `recover_program_folder` puts it back at the next start. Not safe to run twice at once on one folder.

#include <filesystem>
#include <functional>
#include <string_view>

#include "util/result.h"

namespace updater {

/// Where a new program is unpacked: ".<name>.new" beside the installed folder.
std::filesystem::path staging_folder(const std::filesystem::path& program_dir);
/// Where the replaced program waits for removal: ".<name>.old" beside the installed folder.
std::filesystem::path retired_folder(const std::filesystem::path& program_dir);

/// Finishes or undoes an interrupted replacement: puts the retired program back when the installed folder
/// is missing, then removes what is left of the staging and retired folders. Fails only when the program
/// cannot be put back.
util::Status recover_program_folder(const std::filesystem::path& program_dir);

/// Succeeds when this process may replace `program_dir`: write and search access, by its effective user, to
/// the folder itself (its old content is removed) and to the folder that holds it (the new folder is made
/// and renamed there). Fails with "cannot install the update: this user cannot write to DIR (REASON); a
/// program installed for all users is updated by reinstalling it". Asks the system, which knows the mount
/// flags and access lists as well as the mode bits; writes nothing.
util::Status check_program_folder_writable(const std::filesystem::path& program_dir);

/// The moments between the steps of a replacement.
enum class SwapPoint { staged, between_renames, swapped };

struct SwapOptions {
  /// Test seam: called at each moment; returning false ends the replacement right there without any
  /// clean-up, as a kill of the process would.
  std::function<bool(SwapPoint)> continue_at;
  /// Off: swap by two renames (old aside, new in), as on a file system that cannot exchange folders.
  bool exchange = true;
};

/// Unpacks `package` beside `program_dir` (`unpack_package`), requires a program `executable_name` of
/// `version` that starts on this machine and a sync tool that answers in it (`check_staged_program`),
/// carries the installed "deployment.json" over (it belongs to this installation, not to the release;
/// written readable by all, 0644, as the installation lays it out), then swaps the new folder in and removes
/// the old one. Any failure before the swap leaves `program_dir` untouched. `package` must already be
/// verified.
util::Status replace_program_folder(const std::filesystem::path& program_dir, std::string_view executable_name,
                                    std::string_view version, std::string_view package,
                                    const SwapOptions& options = {});

}  // namespace updater
