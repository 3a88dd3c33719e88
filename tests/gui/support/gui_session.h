#pragma once
// A private desktop for one GUI test: its own Xvfb display, its own D-Bus session bus (with a status-bar
// watcher of its own and, when asked, an unlocked keyring), and its own home and XDG folders. Every process
// it starts is ended by its id when the session goes; nothing else is ever signalled.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace gui_testing {

using namespace std::chrono_literals;
using testing_support::kUiHangBound;
using testing_support::wait_until;

/// A process started by the session; its output (both streams) goes to a file.
class Child {
 public:
  Child(pid_t pid, std::filesystem::path output) : pid_(pid), output_(std::move(output)) {}
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  /// The exit status (or 128 + signal) once it has ended within `limit`; none while it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  bool running();
  /// Ends it (SIGTERM, then SIGKILL) and reaps it; nothing when it has ended already.
  void stop();
  std::string output() const;

 private:
  pid_t pid_;
  std::filesystem::path output_;
  std::optional<int> status_;
};

/// One item registered with the session's status-bar watcher.
struct TrayItem {
  std::string service;  // the bus name that registered it
  std::string path;     // its object path
  double seconds = 0;   // when it registered, since the session's watcher started
};

/// One entry of a dbusmenu layout, in order.
struct MenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
  bool separator = false;
};

class GuiSession {
 public:
  struct Options {
    bool keyring = false;
  };

  explicit GuiSession(Options options);
  GuiSession() : GuiSession(Options{}) {}
  ~GuiSession();
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;

  /// Starts the display, the bus, the watcher and the keyring; the failure names what did not start.
  ::testing::AssertionResult start();

  /// Starts `argv` with the session's environment plus `extra` (NAME -> value), in `cwd` when given.
  std::unique_ptr<Child> launch(const std::vector<std::string>& argv,
                                const std::map<std::string, std::string>& extra = {},
                                const std::optional<std::filesystem::path>& cwd = std::nullopt);
  /// Runs a helper (xdotool, xwininfo, import) to its end; its standard output.
  std::string run(const std::vector<std::string>& argv);

  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path data_dir() const { return home() / "data" / "KorrinTarvineCloud"; }
  std::filesystem::path runtime_dir() const { return home() / "run"; }
  std::string display() const { return display_; }

  /// Waits until `count` items have registered with the watcher, which they do only once the program's main
  /// loop has turned a few times; the failure lists what had registered and the names on the bus.
  ::testing::AssertionResult wait_for_tray_items(std::size_t count, std::vector<TrayItem>& items,
                                                 std::chrono::milliseconds limit = kUiHangBound);
  /// The items registered so far (with the seconds since the session started) and the names on the bus.
  std::string describe_tray();
  /// A property of an item (a text or object path), through org.freedesktop.DBus.Properties.
  std::string item_property(const TrayItem& item, const std::string& name);
  /// The top-level entries of the item's dbusmenu; none for an item without a bus name.
  std::vector<MenuEntry> menu_entries(const TrayItem& item);
  /// Clicks an entry the way a status-bar host does.
  void click_menu_entry(const TrayItem& item, int id);

  /// Ids of visible top-level windows whose title is exactly `title`.
  std::vector<std::string> windows_titled(const std::string& title);
  /// Waits until the window has the keyboard focus; the failure names the window that had it.
  ::testing::AssertionResult wait_for_focus(const std::string& window_id);

 private:
  struct Bus;
  testing_support::TempDir home_;
  Options options_;
  std::string display_;
  std::string bus_address_;
  std::unique_ptr<Child> xvfb_, dbus_, keyring_;
  std::unique_ptr<Bus> bus_;
  std::vector<std::string> env_;
};

/// The built executables (paths handed in by the build).
std::filesystem::path product_executable();
std::filesystem::path webdriver_executable();
/// The fixture page folder.
std::filesystem::path fixture_page_dir();

/// Makes a recorder the desktop's default handler of `mime_types` (e.g. "inode/directory",
/// "x-scheme-handler/https"): whatever the program opens with them lands, one per line, in the returned file
/// and nothing else is started.
std::filesystem::path register_open_recorder(const GuiSession& session, const std::vector<std::string>& mime_types);

/// A copy of the test-only executable in a folder of the session's own, beside a deployment file whose
/// `api_base` is `api_base`; its path.
std::filesystem::path install_test_program(const GuiSession& session, const std::string& api_base);

}  // namespace gui_testing

namespace gui_testing {

/// Whether an X client can connect to the display now.
bool display_accepts(const std::string& display);

/// Asks the window to close the way a window manager does for its close button (WM_DELETE_WINDOW).
bool send_close_request(const std::string& display, const std::string& window_id);

/// Geometry of a window as xwininfo reports it.
struct WindowGeometry {
  int x = -1, y = -1, width = -1, height = -1;
  bool viewable = false;
};
WindowGeometry window_geometry(GuiSession& session, const std::string& window_id);

}  // namespace gui_testing
