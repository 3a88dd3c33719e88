#pragma once
// The remote folder of a pass. The tool's --resync cannot start from a remote sub-path that does not exist
// yet (every such pass fails with "directory not found"), so the engine makes it when the listing before
// such a pass finds none (resync_versions.h).

#include <string>
#include <vector>

#include "rclone_manager/side_command.h"
#include "util/result.h"

namespace rclone_manager {

/// `<tool> mkdir <remote side> <backend options>`, which leaves an existing folder alone.
std::vector<std::string> mkdir_argv(const PassSides& sides);

/// Runs `mkdir_argv` for the remote side of `bisync_argv`; logs a failure in "sync.log" and returns it.
/// Blocks until the tool has ended.
util::Status create_remote_folder(const std::vector<std::string>& bisync_argv);

}  // namespace rclone_manager
