#pragma once
// Undoing a mass deletion. When more than half of one side's files are gone, the tool stops every pass with a
// safety abort until it is forced; forcing would delete those files on the other side too. The engine instead
// copies the missing files back from the intact side, overwriting nothing, and then runs the normal pass.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rclone_manager/pass.h"
#include "rclone_manager/side_command.h"
#include "util/result.h"

namespace rclone_manager {

/// The side that lost the files, for a standard-error line of the tool's safety abort
/// ("… ERROR : Safety abort: too many deletes (>50%, 7 of 10) on Path1 "/home/…/". Run with --force …");
/// none for any other line.
std::optional<BisyncSide> safety_abort_side(std::string_view line);

/// `<tool> copy <intact side> <depleted side> --ignore-existing -v <backend options>`: copies only the files
/// the depleted side lacks.
std::vector<std::string> restore_argv(const PassSides& sides, BisyncSide depleted);

/// Runs `restore_argv` for the sides of `bisync_argv`, logging what it does in "sync.log". Blocks until the
/// tool has ended; fails with the reason (also logged).
util::Status restore_depleted_side(const std::vector<std::string>& bisync_argv, BisyncSide depleted);

}  // namespace rclone_manager
