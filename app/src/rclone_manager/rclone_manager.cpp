#include "rclone_manager/rclone_manager.h"

#include <utility>

namespace rclone_manager {

RcloneManager::RcloneManager(std::string local_folder_, std::string remote_subpath_, std::chrono::milliseconds step_)
    : local_folder(std::move(local_folder_)), remote_subpath(std::move(remote_subpath_)), step(step_) {}

SyncState RcloneManager::snapshot() const {
  std::lock_guard lock(sync_state->mutex);
  return sync_state->state;
}

void RcloneManager::update_state(SyncStatus status, std::string message, const OnChange& on_change) {
  SyncState copy;
  {
    std::lock_guard lock(sync_state->mutex);
    sync_state->state.status = status;
    sync_state->state.last_message = std::move(message);
    copy = sync_state->state;
  }
  if (on_change) on_change(copy);
}

}  // namespace rclone_manager
