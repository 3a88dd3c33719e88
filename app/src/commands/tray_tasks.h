#pragma once
// The short tasks behind the tray menu's items. Each owns what it is given, runs on a worker thread of the
// shell's, never on the event loop, and drops its outcome: the tray shows nothing.

#include <memory>

#include "commands/app_handle.h"
#include "commands/app_state.h"

namespace commands {

/// Runs `open_sync_folder` to its end and drops the result.
void open_folder_task(AppHandle app);

/// Sets / clears the paused flag of the engine in the slot, taking only the slot's lock and only for the
/// store. Nothing is saved, emitted or answered; without an engine nothing happens.
void pause_task(std::shared_ptr<ManagerSlot> slot);
void resume_task(std::shared_ptr<ManagerSlot> slot);

}  // namespace commands
