#pragma once
// One sync engine for one local folder and one remote sub-path: its status record, its paused and running
// flags, and the sync task that runs the tool pass after pass (pass.h) on a thread of its own.
//
// Threads: every member may be called from any thread. The record is behind a lock that is held only to
// change or copy it, never across a callback, a sleep or a pass; the flags are atomic and read by the loop
// only at its checks, so pausing and stopping take effect at the next check and never cut a pass short.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rclone_manager/sync_state.h"
#include "util/result.h"

namespace rclone_manager {

/// Waits one step of the loop (every wait of the loop is counted in steps). Called only by the loop.
using Sleeper = std::function<void()>;

/// A sleeper that sleeps `step` at each call.
Sleeper step_sleeper(std::chrono::milliseconds step);

class RcloneManager : public std::enable_shared_from_this<RcloneManager> {
 public:
  /// Stores both texts unchanged; the record starts in the initial state and both flags false. Starts
  /// nothing. `sleep_step` is the loop's wait of one step: one second unless a test gives its own.
  RcloneManager(std::string local_folder, std::string remote_subpath,
                Sleeper sleep_step = step_sleeper(std::chrono::seconds(1)));
  RcloneManager(const RcloneManager&) = delete;
  RcloneManager& operator=(const RcloneManager&) = delete;

  const std::string& local_folder() const { return local_folder_; }
  const std::string& remote_subpath() const { return remote_subpath_; }
  bool is_running() const { return running_.load(); }
  bool is_paused() const { return paused_.load(); }

  /// A copy of the record, taken under its lock.
  SyncState snapshot() const;

  /// Starts the sync task on a thread of its own, which calls `on_change` for every change. The running flag
  /// is true before the thread starts, so a `stop` right after this returns is never undone by the task.
  /// The task holds the engine until its loop has ended and lets go of `on_change` first, so the engine's
  /// last handle going away means the task has finished. The engine must be owned by a shared_ptr. Fails
  /// with the system error's text when no thread can be started; the running flag is then false again.
  util::Status start(OnChange on_change);

  /// Ends the loop at its next check; a pass under way runs to its end.
  void stop() { running_.store(false); }
  /// Sets / clears the paused flag; the loop announces the paused state at its next check.
  void pause() { paused_.store(true); }
  void resume() { paused_.store(false); }

  /// Sets status and message, then calls `on_change` with a copy once the lock is released. Always emits.
  void update_state(SyncStatus status, std::string message, const OnChange& on_change);

  /// The sync task on the calling thread: stores true into the running flag, then runs passes until it reads
  /// false at a check. Never fails; `on_change` is called on the calling thread.
  void run_loop(const OnChange& on_change);

 private:
  /// The loop without its first store, honouring a stop stored before it got to run.
  void run_passes(const OnChange& on_change);
  /// The success update: status, time and the pass's activity in front of the earlier entries.
  void record_success(std::vector<std::string> activity, const OnChange& on_change);
  /// The one writer of the record: applies `change` under the lock, then announces a copy outside it.
  void change_state(const std::function<void(SyncState&)>& change, const OnChange& on_change);

  const std::string local_folder_;
  const std::string remote_subpath_;
  const Sleeper sleep_step_;
  mutable std::mutex state_mutex_;
  SyncState state_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> running_{false};
};

}  // namespace rclone_manager
