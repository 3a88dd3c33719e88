/*
 * Drives the sync engine held in the shared manager slot. start_sync writes the remote's
 * credential, builds and starts a new engine for the saved folder, and swaps it into the slot. The
 * status, pause and resume commands act on whichever engine the slot holds at that moment. Every
 * read or change of the slot's engine happens under the slot's mutex, so a swap never interleaves
 * with them.
 */
#include "commands/sync_commands.h"

#include <mutex>
#include <utility>

#include "config/settings.h"
#include "json/json.h"
#include "rclone_manager/rclone_manager.h"
#include "rclone_manager/remote_config.h"

namespace commands {

util::Status start_sync(const AppHandle& app, AppState& state, const std::string& webdav_user,
                        const std::string& webdav_pass) {
  const config::Settings settings = config::Settings::load();
  if (!settings.sync_folder) return util::Error{"No sync folder configured"};

  if (auto status = rclone_manager::configure_remote(rclone_manager::WEBDAV_URL(), webdav_user, webdav_pass);
      !status) {
    return status;
  }

  auto engine = std::make_shared<rclone_manager::RcloneManager>(*settings.sync_folder, settings.remote_subpath,
                                                                rclone_manager::step_sleeper(state.engine_step));
  // Captures the handle by value, so the callback keeps its own copy after this command returns;
  // without an emitter changes go unreported, and the emit's result is dropped.
  rclone_manager::OnChange on_change = [app](const rclone_manager::SyncState& sync_state) {
    if (app.emit) (void)app.emit("sync-status-changed", json::compact(rclone_manager::to_json(sync_state)));
  };
  std::lock_guard lock(state.manager_slot->mutex);
  // Started before it takes the slot, so that an engine without a task never replaces a working one.
  if (auto started = engine->start(std::move(on_change)); !started) return started;
  // The old engine is stopped after the swap and still under the lock, so no reader of the slot
  // ever sees a stopped engine there.
  auto replaced = std::exchange(state.manager_slot->manager, engine);
  // One folder never gets two loops: the replaced engine ends at its next check.
  if (replaced) replaced->stop();
  return {};
}

rclone_manager::SyncState get_sync_status(AppState& state) {
  std::lock_guard lock(state.manager_slot->mutex);
  if (state.manager_slot->manager) return state.manager_slot->manager->snapshot();
  return rclone_manager::SyncState{};
}

util::Status pause_sync(AppState& state) {
  std::lock_guard lock(state.manager_slot->mutex);
  if (state.manager_slot->manager) state.manager_slot->manager->pause();
  return {};
}

util::Status resume_sync(AppState& state) {
  std::lock_guard lock(state.manager_slot->mutex);
  if (state.manager_slot->manager) state.manager_slot->manager->resume();
  return {};
}

}  // namespace commands
