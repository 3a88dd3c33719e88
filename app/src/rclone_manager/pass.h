#pragma once
// One run of the sync tool's `bisync` between a local folder and a sub-path of the remote, and what the
// installed tool accepts. Each call starts its own tool process and returns only once it has ended; the
// tool is never signalled or killed. Safe to call from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace rclone_manager {

/// What the installed tool's `bisync` accepts, found by asking it for its help once per sync task.
struct ToolSupport {
  /// Current bisync: the command line is the plain one, "--conflict-resolve=none" included. The older bisync
  /// (rclone 1.60) knows no "--conflict-resolve" (it always keeps both copies) and refuses WebDAV without
  /// modification times, so it gets "--webdav-vendor owncloud" in its place.
  bool conflict_resolve = true;

  bool operator==(const ToolSupport&) const = default;
};

/// The two sides of a pass as the tool names them: Path1 is the local folder, Path2 the remote sub-path.
enum class BisyncSide { path1, path2 };

/// What one pass leaves for the next pass of the same sync task. Owned by the caller of `run_one_pass`.
struct PassCarry {
  /// The side that a pass refused by the tool's safety abort found mass-deleted; the next pass restores it
  /// first, and it is cleared once a restore or a pass has succeeded.
  std::optional<BisyncSide> restore_first;
};

/// True when a text of the tool's, or a pass's error text, asks for the listings to be rebuilt: it holds
/// "Must run --resync" or "empty prior" (case-sensitive).
bool asks_for_resync(std::string_view text);

/// Asks the tool (`bisync --help`) what it supports; none when it cannot be run.
std::optional<ToolSupport> probe_tool();

/// The tool's command line for one pass, program first.
std::vector<std::string> bisync_argv(const std::string& local_folder, const std::string& remote_subpath,
                                     bool resync, const ToolSupport& tool);

/// One `bisync` run with the command line for `tool`, after making `local_folder` with its missing parents:
/// the activity it reported (standard-output lines and the tool's log lines on standard error), or the
/// error text of a failed pass. Returns only once the tool has ended and both its outputs have been read.
/// Around the `bisync` run, with the same tool and configuration: a pass with `resync` first keeps the
/// server's versions of files whose content differs, making the remote folder when there is none
/// (resync_versions.h), and fails without running `bisync` when they cannot be kept; a pass with `carry.restore_first` first restores that side, and a pass refused by the
/// tool's safety abort stores the depleted side there; a pass refused for a lock whose owner has ended
/// removes that lock. Each of these is logged in "sync.log".
util::Result<std::vector<std::string>> run_one_pass(const std::string& local_folder,
                                                    const std::string& remote_subpath, bool resync,
                                                    const ToolSupport& tool, PassCarry& carry);
/// The same for a pass that no later pass follows up (nothing is carried over).
util::Result<std::vector<std::string>> run_one_pass(const std::string& local_folder,
                                                    const std::string& remote_subpath, bool resync,
                                                    const ToolSupport& tool);
/// The same, asking the tool what it supports first.
util::Result<std::vector<std::string>> run_one_pass(const std::string& local_folder,
                                                    const std::string& remote_subpath, bool resync);

}  // namespace rclone_manager
