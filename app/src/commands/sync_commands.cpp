#include "commands/sync_commands.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "config/settings.h"
#include "json/json.h"
#include "util/os_error.h"

namespace commands {

namespace {

// The sync task. Nothing waits for it; it lets go of the engine only after its last emit, so once the last
// other holder of the engine is gone, the engine expiring means the task has finished its work.
void sync_task(std::shared_ptr<rclone_manager::RcloneManager> engine, AppHandle app) {
  {
    rclone_manager::OnChange on_change = [&app](const rclone_manager::SyncState& state) {
      if (app.emit) (void)app.emit("sync-status-changed", json::compact(rclone_manager::to_json(state)));
    };
    // `start_sync` set the running flag already; a stop stored since (a quick replacement or sign-out) must
    // not be undone by the task, so the loop is entered without its own first store.
    rclone_manager::RcloneManager::run_passes(engine, on_change);
  }
  app = AppHandle{};
  engine.reset();
}

}  // namespace

util::Status start_sync(const AppHandle& app, AppState& state, const std::string& webdav_user,
                        const std::string& webdav_pass) {
  const config::Settings settings = config::Settings::load();
  if (!settings.sync_folder) return util::Error{"No sync folder configured"};

  if (auto status = rclone_manager::RcloneManager::configure_remote(rclone_manager::WEBDAV_URL(), webdav_user,
                                                                     webdav_pass);
      !status) {
    return status;
  }

  auto engine = std::make_shared<rclone_manager::RcloneManager>(*settings.sync_folder, settings.remote_subpath,
                                                                state.engine_step);
  // Running before its task starts, so that a sign-out right after this reply still stops it.
  engine->running_flag->store(true);
  {
    std::lock_guard lock(state.manager_slot->mutex);
    auto replaced = std::exchange(state.manager_slot->manager, engine);
    // One folder never gets two loops: the replaced engine ends at its next check.
    if (replaced) replaced->running_flag->store(false);
  }
  try {
    std::thread(sync_task, engine, app).detach();
  } catch (const std::system_error& e) {
    engine->running_flag->store(false);
    return util::Error{util::os_error_text(e.code().value())};
  }
  return {};
}

rclone_manager::SyncState get_sync_status(AppState& state) {
  std::lock_guard lock(state.manager_slot->mutex);
  if (state.manager_slot->manager) return state.manager_slot->manager->snapshot();
  return rclone_manager::SyncState{};
}

util::Status pause_sync(AppState& state) {
  std::lock_guard lock(state.manager_slot->mutex);
  if (state.manager_slot->manager) state.manager_slot->manager->paused_flag->store(true);
  return {};
}

util::Status resume_sync(AppState& state) {
  std::lock_guard lock(state.manager_slot->mutex);
  if (state.manager_slot->manager) state.manager_slot->manager->paused_flag->store(false);
  return {};
}

}  // namespace commands
