/*
 * Backs the tray menu's items: the open-folder task reuses the settings command, and pause and
 * resume share one helper that changes the slot's engine under the slot's lock.
 */
#include "commands/tray_tasks.h"

#include <mutex>

#include "commands/settings_commands.h"
#include "rclone_manager/rclone_manager.h"

namespace commands {

namespace {

void set_paused(const std::shared_ptr<ManagerSlot>& slot, bool paused) {
  // A null slot pointer does nothing.
  if (!slot) return;
  std::lock_guard lock(slot->mutex);
  if (!slot->manager) return;
  if (paused) {
    slot->manager->pause();
  } else {
    slot->manager->resume();
  }
}

}  // namespace

void open_folder_task(AppHandle app) { (void)open_sync_folder(app); }

void pause_task(std::shared_ptr<ManagerSlot> slot) { set_paused(slot, true); }

void resume_task(std::shared_ptr<ManagerSlot> slot) { set_paused(slot, false); }

}  // namespace commands
