#pragma once
// Everything one end-to-end test of the window needs, private to the test: an Xvfb display, a D-Bus session
// with its own unlocked keyring, its own home and XDG folders, the demo file server on loopback (sign-in,
// session check and a real WebDAV store), and WebKitWebDriver, which starts the program's test-only
// executable (a copy, so its deployment file beside it belongs to this test alone). Every process started
// here is ended by its own process group on destruction. Not thread-safe.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/webdriver_client.h"

namespace e2e {

/// A child process started in a process group of its own, ended with that group.
class Spawned {
 public:
  Spawned() = default;
  ~Spawned() { stop(); }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  /// Starts `argv` with `env`, output appended to `log`; `keep_fd`, when not -1, is passed on as fd 3.
  ::testing::AssertionResult start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   const std::filesystem::path& log, int keep_fd = -1);
  /// True while the leader has not ended.
  bool running();
  /// SIGTERM to the group, SIGKILL after a grace period; waits for the leader.
  void stop();

 private:
  pid_t pid_ = -1;
};

struct WorldOptions {
  /// Seconds the demo server waits before answering a sign-in.
  double login_delay = 0;
  /// When true, the demo server serves the update manifest and packages put in `updates_dir()`.
  bool serve_updates = false;
  /// When true, the driver, and so the program and its web process, run on a pseudo-terminal: the page's
  /// console lines, which the web process writes to its standard output, then reach logs/driver.log line by
  /// line instead of whenever a full buffer is written.
  bool driver_on_terminal = false;
};

class PageWorld {
 public:
  explicit PageWorld(WorldOptions options = {});
  ~PageWorld();

  /// Starts the display, the demo server and the driver (inside the private bus and keyring).
  ::testing::AssertionResult start();
  /// Starts the program (with `args`) in a new driver session and waits until the page has loaded with its
  /// bridge.
  ::testing::AssertionResult launch(const std::vector<std::string>& args = {});
  /// Makes later launches start `binary` instead of the test's own copy (e.g. an installed program).
  void use_program(const std::filesystem::path& binary) { program_ = binary; }
  /// Ends the driver session, which ends the program.
  void end_program();
  /// Ends the demo server: its addresses stop answering.
  void stop_server() { server_.stop(); }
  /// Starts `argv` in `process` on the test's display, bus and folders, output appended to logs/<log_name>.
  ::testing::AssertionResult spawn(Spawned& process, const std::vector<std::string>& argv,
                                   const std::string& log_name);

  testing_support::WebDriverClient& driver() { return *driver_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& storage() const { return storage_; }
  /// The program's application data folder.
  std::filesystem::path data_dir() const { return root_.path() / "data" / "KorrinTarvineCloud"; }
  std::string api_base() const { return "http://127.0.0.1:" + std::to_string(server_port_); }
  const std::string& display() const { return display_; }
  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path updates_dir() const { return root_.path() / "updates"; }

  /// Runs a short X tool (xdotool, import) on the test's display; its exit status, standard output in `out`.
  int run_x_tool(const std::vector<std::string>& argv, std::string* out = nullptr);

  /// The logs of the processes started so far, for a failure message.
  std::string logs() const;

 private:
  std::vector<std::string> environment() const;
  /// `environment()` plus the private bus the driver started, once it has started one.
  std::vector<std::string> environment_on_bus() const;
  ::testing::AssertionResult start_display();
  ::testing::AssertionResult start_server();
  ::testing::AssertionResult start_driver();

  WorldOptions options_;
  testing_support::TempDir root_;
  std::filesystem::path home_, storage_, program_;
  std::string display_;
  int server_port_ = 0;
  int driver_port_ = 0;
  Spawned xvfb_, server_, driver_process_;
  std::unique_ptr<testing_support::WebDriverClient> driver_;
};

}  // namespace e2e
