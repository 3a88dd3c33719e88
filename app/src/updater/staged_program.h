#pragma once
// What an unpacked update must hold before it takes the installed program's place: a program that can start
// on this machine and the sync tool it runs. A package that passes the signature check can still be broken
// (a failed build, a wrong target, a missing file); installing it would leave a program that never starts
// again, or one that starts and never syncs, with no way back but a reinstall.

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace updater {

/// The sync tool's file name in the program folder.
inline constexpr std::string_view kSyncToolName = "rclone";

/// Runs the checks in order, stopping at the first that fails, whose text names the fault:
/// - the program `executable_name` is an executable file;
/// - it is an ELF program for this machine (same class, byte order and machine as the running program);
/// - its shared libraries resolve, as the dynamic loader's trace mode reports (which runs none of the
///   program's code);
/// - the sync tool is an ELF program for this machine and answers "rclone version" on its standard output
///   (exit status 0, "rclone v…"), run without the `RCLONE_*` variables of the environment;
/// - the program is this program of `offered_version`, by the version note in its file
///   (`check_program_identity`).
/// The two probes run the staged files with a deadline each. Blocks the calling thread.
util::Status check_staged_program(const std::filesystem::path& staged, std::string_view executable_name,
                                  std::string_view offered_version);

}  // namespace updater
