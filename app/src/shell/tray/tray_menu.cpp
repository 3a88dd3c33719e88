/*
 * Holds the tray menu's fixed entries and maps a chosen entry's id to its action; ids with an
 * empty string are separators.
 */
#include "shell/tray/tray_menu.h"

#include "commands/tray_tasks.h"

namespace shell {

std::span<const TrayEntry> tray_menu_entries() {
  // Static storage keeps the returned span valid for the whole program; the status entry starts
  // disabled.
  static constexpr TrayEntry entries[] = {
      {"status", "Sync Status: Starting\u2026", false},
      {"", "", true},
      {"open", "Open Korrin Tarvine Cloud", true},
      {"folder", "Open Korrin Cloud Folder", true},
      {"", "", true},
      {"pause", "Pause Sync", true},
      {"resume", "Resume Sync", true},
      {"", "", true},
      {"settings", "Settings", true},
      {"logout", "Logout", true},
      {"", "", true},
      {"quit", "Quit", true},
  };
  return entries;
}

void handle_tray_menu(const TrayActions& actions, std::string_view id) {
  if (id == "open") {
    actions.show_main_window();
  } else if (id == "folder") {
    // The handle and the slot are captured by value, so the spawned task does not read `actions`
    // after this call returns.
    actions.spawn([app = actions.app] { commands::open_folder_task(app); });
  } else if (id == "pause") {
    actions.spawn([slot = actions.state->manager_slot] { commands::pause_task(slot); });
  } else if (id == "resume") {
    actions.spawn([slot = actions.state->manager_slot] { commands::resume_task(slot); });
  } else if (id == "quit") {
    // At once: a pass under way is neither waited for nor stopped.
    actions.exit(0);
  }
}

}  // namespace shell
