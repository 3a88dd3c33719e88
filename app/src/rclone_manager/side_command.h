#pragma once
// Commands of the tool that act on the two sides of a pass beside the pass itself (restoring files, making
// the remote folder, listing and comparing files, keeping a server version aside). They reach both sides
// exactly as the pass does, so they are built from its command line.

#include <string>
#include <vector>

#include "util/result.h"

namespace rclone_manager {

/// The parts of a pass's command line (as `bisync_argv` builds it) that another command of the tool repeats.
struct PassSides {
  /// The program and the options before the "bisync" command ("--config" and its path).
  std::vector<std::string> tool;
  /// The local side, as the pass names it.
  std::string path1;
  /// The remote side, "korrin_cloud:<sub-path>".
  std::string path2;
  /// Options of the remote's backend that the pass adds ("--webdav-vendor owncloud" for the older bisync).
  std::vector<std::string> backend_options;
};

/// Splits a pass's command line; every part is empty when it holds no "bisync" followed by two paths.
PassSides pass_sides(const std::vector<std::string>& bisync_argv);

/// Runs one command of the tool to its end, every output line going to "sync.log" as a pass's lines do.
/// Fails with the reason when it cannot be started or ends with a status other than 0 (then with its last
/// standard-error line). Blocks the calling thread; the tool is never signalled.
util::Status run_side_command(const std::vector<std::string>& argv);

/// The same for a command whose standard output is its answer (a listing): that output is handed back, its
/// lines joined by line feeds, instead of being logged.
util::Result<std::string> run_side_query(const std::vector<std::string>& argv);

}  // namespace rclone_manager
