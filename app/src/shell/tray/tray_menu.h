#pragma once
// The program's tray menu, top to bottom, and what choosing an entry does. No GUI header.

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "commands/app_handle.h"
#include "commands/app_state.h"

namespace shell {

struct TrayEntry {
  std::string_view id;  // empty for a separator
  std::string_view text;
  bool enabled = true;
};

/// The 12 positions of the menu.
std::span<const TrayEntry> tray_menu_entries();

/// What the tray handler needs from the rest of the shell; each is called on the GTK thread.
struct TrayActions {
  std::function<void()> show_main_window;
  std::function<void(int)> exit;
  /// Starts a task on a thread of its own, not waited for.
  std::function<void(std::function<void()>)> spawn;
  commands::AppHandle app;
  std::shared_ptr<commands::AppState> state;
};

/// Called on the GTK thread for the entry chosen; never waits on a lock and does no file or process work
/// itself. Unknown ids and "status", "settings", "logout" do nothing.
void handle_tray_menu(const TrayActions& actions, std::string_view id);

}  // namespace shell
