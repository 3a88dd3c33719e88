#pragma once
// Helpers of the sync tests that drive the real tool: a fixture with a real WebDAV server on loopback,
// recording the page events, stopping engines and waiting for their tasks, comparing folders, running the
// tool directly and watching command lines.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_handle.h"
#include "commands/app_state.h"
#include "config/deployment.h"
#include "json/json.h"
#include "rclone_manager/rclone_manager.h"
#include "support/temp_dir.h"
#include "support/webdav_server.h"

namespace sync_test {

/// The folder below the server's root that the tests' settings name as the remote sub-path.
inline constexpr const char* kRemoteSubpath = "KORRIN-CLOUD-TEST";

/// Makes `api_base` the file server of the deployment in force; the rest of `d` as given.
void install_deployment_at(const std::string& api_base, config::Deployment d = config::deployment_defaults());

/// One "sync-status-changed" payload as the page would get it.
struct Event {
  std::string payload;
  std::string status;
  std::string last_message;
  json::Value value;
};

/// Records every event the core emits; waits for one that matches.
class EventLog {
 public:
  /// An application handle whose `emit` records here. The log must outlive every task that got it.
  commands::AppHandle handle();

  size_t size() const;
  /// Emits of another event or with a payload that is not a JSON object.
  std::vector<std::string> unexpected() const;
  std::vector<Event> since(size_t from) const;
  /// The index of the first event at or after `from` with this status (and message, when given); none when
  /// it did not come within `timeout`.
  std::optional<size_t> wait_for(size_t from, const std::string& status, const std::string& message = {},
                                 std::chrono::seconds timeout = std::chrono::seconds(120)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<std::string> bad_events_;
};

/// Waits until the engine's task has let go of it (the test must hold no other handle).
::testing::AssertionResult wait_until_released(const std::weak_ptr<rclone_manager::RcloneManager>& engine,
                                               std::chrono::seconds timeout = std::chrono::seconds(120));

/// Takes the engine out of the slot, stops it and waits until its task has ended.
::testing::AssertionResult stop_engine(commands::AppState& state);

/// The engine in the slot, or none.
std::shared_ptr<rclone_manager::RcloneManager> engine_in(commands::AppState& state);

/// A private home, a real WebDAV server serving the folder "server" in it with one user, and the command
/// layer's state with the engine's step shortened. Set-up starts the server and points the deployment at
/// it; the test saves the settings it wants (`configure`). Tear-down stops the engine and, when the test
/// failed, prints the events, the sync log and the tool's configuration.
class RealSyncTest : public ::testing::Test {
 protected:
  RealSyncTest(std::string user, std::string pass);

  void SetUp() override;
  void TearDown() override;

  /// Saves settings that sync `folder` (the local one by default) with the remote sub-path, the folder
  /// already confirmed.
  void configure(const std::string& folder);
  void configure() { configure(local_.string()); }

  /// The remote folder as it lies in the server's root.
  std::filesystem::path remote() const { return server_.root() / kRemoteSubpath; }
  std::string sync_log() const;

  /// Starts the sync with the server's user and password and waits for the first "Synced".
  std::optional<size_t> start_and_wait_synced();
  /// Pauses and waits for the paused announcement: no pass runs until `resume_and_wait_synced`.
  void pause_between_passes();
  std::optional<size_t> resume_and_wait_synced();

  /// The statuses of the events from `from` to `to`, without the paused announcements that may still come
  /// before a resume is seen.
  std::vector<std::string> statuses_since(size_t from, size_t to) const {
    std::vector<std::string> statuses;
    const auto events = events_.since(from);
    for (size_t i = 0; i < events.size() && from + i <= to; ++i) {
      if (events[i].status != "paused") statuses.push_back(events[i].status);
    }
    return statuses;
  }

  const std::string user_, pass_;
  testing_support::ScopedHome home_;
  std::filesystem::path local_ = home_.home() / "Local Folder";
  testing_support::WebDavServer server_;
  commands::AppState state_;
  EventLog events_;
};

/// Relative path -> content of every regular file below `dir`.
std::map<std::string, std::string> tree(const std::filesystem::path& dir);

/// Moves a file's modification time by `by`, so that a change is seen even at the server's one-second
/// precision.
void shift_mtime(const std::filesystem::path& file, std::chrono::seconds by);

struct ToolRun {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};
/// Runs the installed tool with these arguments, without a shell.
ToolRun run_rclone(const std::vector<std::string>& args);

/// Samples the command lines of all processes from a thread of its own while it lives.
class CommandLineWatcher {
 public:
  CommandLineWatcher();
  ~CommandLineWatcher();
  CommandLineWatcher(const CommandLineWatcher&) = delete;
  CommandLineWatcher& operator=(const CommandLineWatcher&) = delete;
  /// Every distinct command line seen so far, arguments joined by single blanks.
  std::set<std::string> seen() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sync_test
