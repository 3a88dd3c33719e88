#pragma once
// Command bodies that control the sync engine.

#include <string>

#include "commands/app_handle.h"
#include "commands/app_state.h"
#include "rclone_manager/sync_state.h"
#include "util/result.h"

namespace commands {

/// Writes "rclone.conf" with the credential, starts a new engine for the configured folder (its changes reach
/// the page through `app.emit`), puts it into the slot and stops the engine it replaces. On any failure the
/// slot and its engine are left as they were.
util::Status start_sync(const AppHandle& app, AppState& state, const std::string& webdav_user,
                        const std::string& webdav_pass);

/// The current engine's record, or the initial record when there is none.
rclone_manager::SyncState get_sync_status(AppState& state);

/// Set / clear the current engine's paused flag; without an engine nothing happens. Never fail.
util::Status pause_sync(AppState& state);
util::Status resume_sync(AppState& state);

}  // namespace commands
