/*
 * Starts an engine's sync task on a detached thread that shares ownership of the engine, and sends
 * every change to the status record through change_state. That function edits the record under the
 * lock and announces a copy only after the lock is released.
 */
#include "rclone_manager/rclone_manager.h"

#include <system_error>
#include <thread>
#include <utility>

#include "util/os_error.h"

namespace rclone_manager {

namespace {

// The most entries the record's recent activity keeps, newest first.
constexpr std::size_t kRecentActivity = 25;

}  // namespace

Sleeper step_sleeper(std::chrono::milliseconds step) {
  return [step] { std::this_thread::sleep_for(step); };
}

RcloneManager::RcloneManager(std::string local_folder, std::string remote_subpath, Sleeper sleep_step)
    : local_folder_(std::move(local_folder)),
      remote_subpath_(std::move(remote_subpath)),
      sleep_step_(std::move(sleep_step)) {}

SyncState RcloneManager::snapshot() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

util::Status RcloneManager::start(OnChange on_change) {
  // This is null when the engine is not owned by a shared_ptr; start then fails without touching
  // the running flag.
  std::shared_ptr<RcloneManager> self = weak_from_this().lock();
  if (!self) return util::Error{"the sync engine is not shared"};
  // Set before the thread exists, so a stop issued as soon as start returns is not overwritten by
  // the task.
  running_.store(true);
  try {
    std::thread([self = std::move(self), on_change = std::move(on_change)]() mutable {
      self->run_passes(on_change);
      // The callback may hold the shell's handle; it goes before the engine, so that an engine nobody else
      // holds any more tells its owner the task is over.
      on_change = nullptr;
      self.reset();
    }).detach();
  } catch (const std::system_error& e) {
    // The std::thread constructor throws std::system_error when no thread can be made; the flag is
    // reset so the engine does not look running.
    running_.store(false);
    return util::Error{util::os_error_text(e.code().value())};
  }
  return {};
}

void RcloneManager::update_state(SyncStatus status, std::string message, const OnChange& on_change) {
  change_state(
      [&](SyncState& s) {
        s.status = status;
        s.last_message = std::move(message);
      },
      on_change);
}

void RcloneManager::record_success(std::vector<std::string> activity, const OnChange& on_change) {
  change_state(
      [&](SyncState& s) {
        s.status = SyncStatus::synced;
        s.last_message = "Synced";
        s.last_sync_at = std::chrono::system_clock::now();
        // New activity goes in front. With 20 earlier entries and 10 new ones there are 30, so the
        // resize drops the 5 oldest.
        s.recent_activity.insert(s.recent_activity.begin(), std::make_move_iterator(activity.begin()),
                                 std::make_move_iterator(activity.end()));
        if (s.recent_activity.size() > kRecentActivity) s.recent_activity.resize(kRecentActivity);
      },
      on_change);
}

void RcloneManager::change_state(const std::function<void(SyncState&)>& change, const OnChange& on_change) {
  SyncState copy;
  {
    std::lock_guard lock(state_mutex_);
    change(state_);
    // The copy is taken under the lock so the callback sees one consistent record.
    copy = state_;
  }
  // Called after the non-recursive mutex is released, so a callback that calls snapshot does not
  // deadlock.
  if (on_change) on_change(copy);
}

}  // namespace rclone_manager
