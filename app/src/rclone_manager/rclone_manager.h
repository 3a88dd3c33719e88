#pragma once
// One sync engine for one local folder and one remote sub-path: its status record, its flags, and the loop
// that runs the sync tool pass after pass.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "util/result.h"

namespace rclone_manager {

/// Name of the one remote in "rclone.conf".
inline constexpr std::string_view REMOTE_NAME = "korrin_cloud";

/// The storage address: the file server's base address plus "/dav".
std::string WEBDAV_URL();

enum class SyncStatus { offline, connecting, syncing, synced, paused, error };

/// The lowercase JSON name of a status.
std::string_view to_string(SyncStatus status);

struct SyncState {
  SyncStatus status = SyncStatus::offline;
  std::string last_message = "Not connected";
  /// End of the last successful pass; none until then.
  std::optional<std::chrono::system_clock::time_point> last_sync_at;
  /// Newest pass first, at most 25 entries.
  std::vector<std::string> recent_activity;

  bool operator==(const SyncState&) const = default;
};

/// {"status":…,"last_message":…,"last_sync_at":ms-or-null,"recent_activity":[…]}; keys in this order.
json::Value to_json(const SyncState& state);

/// Receives every change of the record, after the record's lock has been released.
using OnChange = std::function<void(const SyncState&)>;

/// What the installed tool's `bisync` accepts, found by asking it for its help once per sync task.
struct ToolSupport {
  /// Current bisync: the command line is the plain one, "--conflict-resolve=none" included. The older bisync (rclone 1.60) knows no
  /// "--conflict-resolve" (it always keeps both copies) and refuses WebDAV without modification times, so it
  /// gets "--webdav-vendor owncloud" in its place.
  bool conflict_resolve = true;

  bool operator==(const ToolSupport&) const = default;
};

struct RcloneManager {
  struct GuardedState {
    std::mutex mutex;
    SyncState state;
  };

  /// Stores both texts unchanged; the record starts in the initial state and both flags false. Starts nothing.
  /// `step` is the unit of every wait of the loop: one second, shortened only by tests.
  RcloneManager(std::string local_folder, std::string remote_subpath,
                std::chrono::milliseconds step = std::chrono::seconds(1));

  const std::string local_folder;
  const std::string remote_subpath;
  const std::shared_ptr<GuardedState> sync_state = std::make_shared<GuardedState>();
  const std::shared_ptr<std::atomic<bool>> paused_flag = std::make_shared<std::atomic<bool>>(false);
  const std::shared_ptr<std::atomic<bool>> running_flag = std::make_shared<std::atomic<bool>>(false);
  const std::chrono::milliseconds step;
  /// How many steps the loop has slept so far (waits, resync waits, paused sleeps). Read by observers that
  /// need to see the length of a wait without a clock.
  std::atomic<std::uint64_t> steps_slept{0};

  /// A copy of the record, taken under its lock.
  SyncState snapshot() const;

  /// Sets status and message, then calls `on_change` with a copy once the lock is released. Always emits.
  void update_state(SyncStatus status, std::string message, const OnChange& on_change);

  /// The engine's sync task: stores true into `running_flag`, then runs passes until it reads false at a
  /// check. Blocks the calling thread for the whole task; never kills the tool, never fails. `on_change` is
  /// called on the calling thread.
  static void run_loop(const std::shared_ptr<RcloneManager>& engine, const OnChange& on_change);
  /// The same loop without its first step, for a task whose starter stored true into `running_flag` before
  /// starting it: a stop stored in between is honoured (the loop returns at once, emitting nothing).
  static void run_passes(const std::shared_ptr<RcloneManager>& engine, const OnChange& on_change);

  /// One `bisync` run with the command line for `tool`: the activity it reported (standard-output lines and
  /// the tool's log lines on standard error), or the error text of a failed pass. Returns only once the
  /// tool has ended and both its outputs have been read.
  util::Result<std::vector<std::string>> run_one_pass(bool resync, const ToolSupport& tool);
  /// The same, asking the tool what it supports first.
  util::Result<std::vector<std::string>> run_one_pass(bool resync);

  /// Asks the tool (`bisync --help`) what it supports; none when it cannot be run.
  static std::optional<ToolSupport> probe_tool();

  /// Writes "rclone.conf" (one WebDAV remote, the password obscured by the tool itself, owner-only mode).
  static util::Status configure_remote(const std::string& webdav_url, const std::string& user,
                                       const std::string& pass);
};

/// The tool's command line for one pass of `engine`, program first.
std::vector<std::string> bisync_argv(const RcloneManager& engine, bool resync, const ToolSupport& tool);

/// The activity text for one output line of the tool, if it reports a change.
std::optional<std::string> summarize_line(std::string_view line);

/// The message of one of the tool's own log lines: the text after its "YYYY/MM/DD HH:MM:SS LEVEL : "
/// prefix (the level may be padded with blanks before the colon); none for a line without that prefix.
std::optional<std::string_view> strip_log_prefix(std::string_view line);

/// The tool beside the executable when present, else the bare name for the search path.
std::string rclone_binary();

/// "rclone.conf" in the application data folder.
std::string rclone_config_path();

namespace log {
/// Appends "[YYYY-MM-DD HH:MM:SS] text" to "sync.log" in the data folder; never fails.
void append(std::string_view text);
}  // namespace log

}  // namespace rclone_manager
