/*
 * Recognises the tool's safety-abort error line and undoes the mass deletion it reports by copying
 * the missing files back from the intact side. safety_abort_side turns one standard-error line
 * into the depleted side. restore_depleted_side derives both sides from the bisync command line,
 * builds the copy with restore_argv, runs it to its end and logs the outcome.
 */
#include "rclone_manager/mass_deletion.h"

#include "rclone_manager/log.h"
#include "rclone_manager/summarize_line.h"

namespace rclone_manager {

std::optional<BisyncSide> safety_abort_side(std::string_view line) {
  // Only the tool's own ERROR line counts: a file name that merely holds these words is logged at INFO level.
  const auto message = strip_log_prefix(line);
  // The prefix is whatever precedes the message, so " ERROR " must appear there and not inside the
  // message text.
  if (!message || line.substr(0, line.size() - message->size()).find(" ERROR ") == std::string_view::npos) return std::nullopt;
  constexpr std::string_view kAbort = "Safety abort: too many deletes (";
  if (!message->starts_with(kAbort)) return std::nullopt;
  // The search starts after the fixed lead, past the "(>50%, 7 of 10" counts, so only the text
  // closing them counts.
  const auto close = message->find(") on Path", kAbort.size());
  if (close == std::string_view::npos) return std::nullopt;
  // Takes the five characters after ") on ": for "…7 of 10) on Path1 \"/home/…\"" this gives
  // "Path1". A shorter tail is clamped by substr and matches neither side.
  const std::string_view side = message->substr(close + std::string_view(") on ").size(), 5);
  if (side == "Path1") return BisyncSide::path1;
  if (side == "Path2") return BisyncSide::path2;
  return std::nullopt;
}

std::vector<std::string> restore_argv(const PassSides& sides, BisyncSide depleted) {
  // Path1 is the local folder, so a depleted Path1 means the server is the source and the local
  // folder the target.
  const bool local_lost = depleted == BisyncSide::path1;
  std::vector<std::string> argv = sides.tool;
  // With --ignore-existing, any file still present on the depleted side is left as it is and never
  // overwritten.
  argv.insert(argv.end(), {"copy", local_lost ? sides.path2 : sides.path1, local_lost ? sides.path1 : sides.path2,
                           "--ignore-existing", "-v"});
  argv.insert(argv.end(), sides.backend_options.begin(), sides.backend_options.end());
  return argv;
}

util::Status restore_depleted_side(const std::vector<std::string>& bisync_argv, BisyncSide depleted) {
  const PassSides sides = pass_sides(bisync_argv);
  const bool local_lost = depleted == BisyncSide::path1;
  log::append(std::string("more than half of the files on ") + (local_lost ? "the local side" : "the server") +
              " were deleted: restoring the missing ones from " + (local_lost ? "the server" : "the local side") +
              " without overwriting anything");
  auto status = run_side_command(restore_argv(sides, depleted));
  log::append(status.ok() ? "restore of the deleted files finished"
                          : "restore of the deleted files failed: " + status.error());
  return status;
}

}  // namespace rclone_manager
