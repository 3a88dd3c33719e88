/*
 * Runs one bisync pass of the tool and turns its end into either the activity lines it reported or
 * an error text. The shorter overloads lead into the one taking a PassCarry: one probes the tool
 * on each call, the other starts an empty carry, so nothing is restored first and nothing found is
 * kept. Before the pass, a side flagged by an earlier failed pass is restored and, for a resync,
 * the server's versions are kept. While the tool runs, each standard-error line is scanned for a
 * resync request, a safety abort and a prior lock file. After a failure, these findings go into
 * the carry, remove a stale lock or become the error text.
 */
#include <sys/wait.h>

#include <deque>

#include "rclone_manager/child_process.h"
#include "rclone_manager/local_path_argument.h"
#include "rclone_manager/log.h"
#include "rclone_manager/mass_deletion.h"
#include "rclone_manager/pass.h"
#include "rclone_manager/pass_hold.h"
#include "rclone_manager/remote_config.h"
#include "rclone_manager/resync_versions.h"
#include "rclone_manager/stale_lock.h"
#include "rclone_manager/summarize_line.h"
#include "util/create_folders.h"
#include "util/os_error.h"

namespace rclone_manager {

namespace {

// Only the last five standard-error lines are kept; seven lines, for example, leave lines three to
// seven, joined by " | ".
constexpr std::size_t kErrorDetailLines = 5;

}  // namespace

// The error returned when the tool asked for a resync holds both phrases, so run_loop's check of
// that text matches it.
bool asks_for_resync(std::string_view text) {
  return text.find("Must run --resync") != std::string_view::npos || text.find("empty prior") != std::string_view::npos;
}

std::vector<std::string> bisync_argv(const std::string& local_folder, const std::string& remote_subpath,
                                     bool resync, const ToolSupport& tool) {
  // pass_sides splits this layout back: it takes the two paths right after "bisync" and the value
  // right after "--webdav-vendor".
  std::vector<std::string> argv{rclone_binary(),
                                "--config",
                                rclone_config_path(),
                                "bisync",
                                local_path_argument(local_folder),
                                std::string(REMOTE_NAME) + ":" + remote_subpath,
                                "-v"};
  // A tool whose help mentions --conflict-resolve gets "none" and no backend option, so side
  // commands built from this line get none either.
  if (tool.conflict_resolve) {
    argv.emplace_back("--conflict-resolve=none");
  } else {
    argv.emplace_back("--webdav-vendor");
    argv.emplace_back("owncloud");
  }
  if (resync) argv.emplace_back("--resync");
  return argv;
}

util::Result<std::vector<std::string>> run_one_pass(const std::string& local_folder,
                                                    const std::string& remote_subpath, bool resync) {
  // The tool is probed on every call; a tool that cannot be run gets a default ToolSupport.
  return run_one_pass(local_folder, remote_subpath, resync, probe_tool().value_or(ToolSupport{}));
}

util::Result<std::vector<std::string>> run_one_pass(const std::string& local_folder,
                                                    const std::string& remote_subpath, bool resync,
                                                    const ToolSupport& tool) {
  PassCarry carry;
  return run_one_pass(local_folder, remote_subpath, resync, tool, carry);
}

util::Result<std::vector<std::string>> run_one_pass(const std::string& local_folder,
                                                    const std::string& remote_subpath, bool resync,
                                                    const ToolSupport& tool, PassCarry& carry) {
  // Held until the function returns, so it covers the whole pass.
  const PassTurn turn;
  // The local folder is made first, so a pass on a missing folder still has one to sync.
  if (auto made = util::create_dir_all(local_folder); !made) return util::Error{made.error()};

  const std::vector<std::string> argv = bisync_argv(local_folder, remote_subpath, resync, tool);
  // A failed restore is logged; the pass then fails with the tool's own words for it.
  if (carry.restore_first && restore_depleted_side(argv, *carry.restore_first).ok()) carry.restore_first.reset();
  // A resync lets the local side overwrite the server's differing files; it runs only once those are kept
  // (which also makes a missing remote folder).
  if (resync) {
    // Any failure here ends the pass before the tool runs, since a resync would then overwrite
    // server files; the error may name a file-folder clash, which run_loop shows to the user.
    if (auto kept = keep_server_versions(argv); !kept) return util::Error{kept.error()};
  }

  std::vector<std::string> activity;
  std::deque<std::string> stderr_tail;
  bool needs_resync = false;
  std::optional<BisyncSide> mass_deleted;
  std::optional<std::filesystem::path> prior_lock;

  // Standard-output lines are summarized as they come, standard-error lines only after their log
  // prefix is stripped; only standard error feeds the resync, mass-deletion and lock checks and
  // the error tail.
  const ChildRun run = run_child(argv, [&](Stream stream, const std::string& line) {
    if (stream == Stream::out) {
      if (auto text = summarize_line(line)) activity.push_back(std::move(*text));
      log::append(line);
      return;
    }
    log::append("[stderr] " + line);
    // The tool writes its per-file lines as log lines on standard error.
    if (auto message = strip_log_prefix(line)) {
      if (auto text = summarize_line(*message)) activity.push_back(std::move(*text));
    }
    if (asks_for_resync(line)) needs_resync = true;
    // A later safety-abort line replaces an earlier one, so the last side named wins.
    if (auto side = safety_abort_side(line)) mass_deleted = side;
    if (auto lock = prior_lock_path(line)) prior_lock = std::move(lock);
    stderr_tail.push_back(line);
    if (stderr_tail.size() > kErrorDetailLines) stderr_tail.pop_front();
  });

  if (run.start_error != 0) return util::Error{"couldn't start sync engine: " + util::os_error_text(run.start_error)};
  if (run.wait_error != 0) return util::Error{util::os_error_text(run.wait_error)};
  // Only a normal exit with status 0 is success; a run ended by a signal takes the failure path.
  // Success also drops any restore still pending.
  if (WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0) {
    carry.restore_first.reset();
    return activity;
  }
  // On failure an earlier pending side stays when this run named none; the next call with this
  // carry restores it before its pass.
  if (mass_deleted) carry.restore_first = mass_deleted;
  // remove_stale_lock logs its own outcome; the pass fails all the same, so the next pass runs
  // once the lock is gone.
  if (prior_lock) (void)remove_stale_lock(*prior_lock);
  // A resync request wins over the standard-error detail.
  if (needs_resync) return util::Error{"Must run --resync to recover (empty prior listing)"};

  std::string detail;
  for (const auto& line : stderr_tail) {
    if (!detail.empty()) detail += " | ";
    detail += line;
  }
  // A failure with no standard-error line still gets a detail text.
  if (stderr_tail.empty()) detail = "no error detail captured";
  return util::Error{"sync engine exited with " + exit_status_text(run.wait_status) + ": " + detail};
}

// Lines of both streams are searched; none is returned only when the tool could not be started or
// waited for, not when it exits with a status other than 0.
std::optional<ToolSupport> probe_tool() {
  std::vector<std::string> argv{rclone_binary(), "--config", rclone_config_path(), "bisync", "--help"};
  bool mentions_conflict_resolve = false;
  const ChildRun run = run_child(argv, [&](Stream, const std::string& line) {
    if (line.find("--conflict-resolve") != std::string::npos) mentions_conflict_resolve = true;
  });
  if (run.start_error != 0 || run.wait_error != 0) return std::nullopt;
  return ToolSupport{mentions_conflict_resolve};
}

}  // namespace rclone_manager
