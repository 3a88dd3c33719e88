/*
 * Shared fixtures for the real sync tests. EventLog gathers the status events that the commands
 * emit through its AppHandle, and waiters block on its condition variable until a matching event
 * appears at or after a given index. RealSyncTest starts the WebDAV server, points the deployment
 * at it and shortens the engine step; its helpers start, pause and resume the engine and then wait
 * for the matching event. stop_engine clears the shared engine slot and waits until every owner
 * has let go. tree, shift_mtime, run_rclone and CommandLineWatcher compare folders, move
 * modification times, run the tool and record the command lines seen under /proc.
 */
#include "sync_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include "commands/sync_commands.h"
#include "config/settings.h"

extern char** environ;

namespace sync_test {

using namespace std::chrono_literals;
using testing_support::read_file;

// d is taken by value, so only this copy gets the new API base before it is installed.
void install_deployment_at(const std::string& api_base, config::Deployment d) {
  d.api_base = api_base;
  config::install_deployment(std::move(d));
}

commands::AppHandle EventLog::handle() {
  commands::AppHandle app;
  // The callback captures this, so the EventLog must outlive every engine that holds the handle.
  app.emit = [this](const std::string& event, const std::string& payload) -> util::Status {
    std::lock_guard lock(mutex_);
    auto value = json::parse_strict(payload);
    // Any other event name, or a payload that is not a JSON object, lands in bad_events_, which
    // TearDown expects to be empty.
    if (event != "sync-status-changed" || !value || !value->is_object()) {
      bad_events_.push_back(event + " " + payload);
    } else {
      events_.push_back(Event{payload, value->value("status", ""), value->value("last_message", ""), *value});
    }
    // Every emit wakes wait_for, including a bad event, which then simply finds no match.
    changed_.notify_all();
    return {};
  };
  return app;
}

std::vector<std::string> EventLog::unexpected() const {
  std::lock_guard lock(mutex_);
  return bad_events_;
}

size_t EventLog::size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

std::vector<Event> EventLog::since(size_t from) const {
  std::lock_guard lock(mutex_);
  // An index at or past the end gives an empty list, so a size() taken before an action can be
  // passed safely.
  if (from >= events_.size()) return {};
  return {events_.begin() + static_cast<std::ptrdiff_t>(from), events_.end()};
}

// Rescans from `from` on each wake and returns the index of the first match, or nullopt on
// timeout; an empty message matches any message. With from = 3, "syncing" at 3 and "synced" at 4,
// waiting for "synced" returns 4.
std::optional<size_t> EventLog::wait_for(size_t from, const std::string& status, const std::string& message,
                                         std::chrono::seconds timeout) const {
  std::unique_lock lock(mutex_);
  std::optional<size_t> found;
  changed_.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < events_.size(); ++i) {
      if (events_[i].status == status && (message.empty() || events_[i].last_message == message)) {
        found = i;
        return true;
      }
    }
    return false;
  });
  return found;
}

::testing::AssertionResult wait_until_released(const std::weak_ptr<rclone_manager::RcloneManager>& engine,
                                               std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls every 5 ms until no shared_ptr to the engine is left, for example the one held by its
  // task.
  while (!engine.expired()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "the sync task did not end within " << timeout.count() << " s";
    }
    std::this_thread::sleep_for(5ms);
  }
  return ::testing::AssertionSuccess();
}

std::shared_ptr<rclone_manager::RcloneManager> engine_in(commands::AppState& state) {
  std::lock_guard lock(state.manager_slot->mutex);
  return state.manager_slot->manager;
}

::testing::AssertionResult stop_engine(commands::AppState& state) {
  std::weak_ptr<rclone_manager::RcloneManager> weak;
  {
    std::lock_guard lock(state.manager_slot->mutex);
    // No engine in the slot counts as already stopped.
    if (!state.manager_slot->manager) return ::testing::AssertionSuccess();
    state.manager_slot->manager->stop();
    weak = state.manager_slot->manager;
    state.manager_slot->manager.reset();
  }
  // The wait runs after the slot's mutex is released, so the slot is not held while the task winds
  // down.
  return wait_until_released(weak);
}

// server_ is built from home_, user_ and pass_, so all three must be declared before it in the
// class.
RealSyncTest::RealSyncTest(std::string user, std::string pass)
    : user_(std::move(user)), pass_(std::move(pass)), server_(home_.home() / "server", user_, pass_) {}

void RealSyncTest::SetUp() {
  ASSERT_TRUE(server_.start());
  install_deployment_at(server_.base_url());
  // A short engine step keeps the pauses between the engine's steps brief enough for the tests.
  state_.engine_step = 10ms;
}

void RealSyncTest::TearDown() {
  EXPECT_TRUE(stop_engine(state_));
  // On failure, dumps every event payload, the sync log and the config file to help explain it.
  if (HasFailure()) {
    std::string statuses;
    for (const auto& e : events_.since(0)) statuses += e.payload + "\n";
    ADD_FAILURE() << "events:\n" << statuses << "sync.log:\n" << sync_log()
                  << "rclone.conf:\n" << read_file(home_.data_dir() / "rclone.conf");
  }
  EXPECT_THAT(events_.unexpected(), ::testing::IsEmpty());
}

void RealSyncTest::configure(const std::string& folder) {
  config::Settings settings = config::Settings::default_();
  settings.sync_folder = folder;
  settings.remote_subpath = kRemoteSubpath;
  // Marked as confirmed so that starting the sync does not wait for the folder to be confirmed.
  settings.folder_confirmed = true;
  ASSERT_TRUE(settings.save().ok());
}

std::string RealSyncTest::sync_log() const { return read_file(home_.data_dir() / "sync.log"); }

std::optional<size_t> RealSyncTest::start_and_wait_synced() {
  // Taking the size first means a "synced" left over from an earlier pass does not count.
  const size_t from = events_.size();
  auto status = commands::start_sync(events_.handle(), state_, user_, pass_);
  EXPECT_TRUE(status.ok()) << status.error();
  return events_.wait_for(from, "synced", "Synced");
}

void RealSyncTest::pause_between_passes() {
  const size_t from = events_.size();
  ASSERT_TRUE(commands::pause_sync(state_).ok());
  ASSERT_TRUE(events_.wait_for(from, "paused", "Sync paused"));
}

std::optional<size_t> RealSyncTest::resume_and_wait_synced() {
  const size_t from = events_.size();
  EXPECT_TRUE(commands::resume_sync(state_).ok());
  return events_.wait_for(from, "synced", "Synced");
}

std::map<std::string, std::string> tree(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // Errors end the walk quietly, so a missing folder gives an empty map; only regular files are
  // kept, so empty folders never show up.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) {
      files[std::filesystem::relative(it->path(), dir).string()] = read_file(it->path());
    }
  }
  return files;
}

void shift_mtime(const std::filesystem::path& file, std::chrono::seconds by) {
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + by);
}

ToolRun run_rclone(const std::vector<std::string>& args) {
  ToolRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  std::vector<std::string> all = {"rclone"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdin comes from /dev/null and stderr joins stdout; on a spawn failure the run keeps its
  // defaults and no output.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  pid_t pid = -1;
  int err = ::posix_spawnp(&pid, "rclone", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (err == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) != 0) {
      if (n > 0) run.output.append(buf, static_cast<size_t>(n));
      else if (errno != EINTR) break;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal reports -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out[0]);
  return run;
}

CommandLineWatcher::CommandLineWatcher() {
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      std::error_code ec;
      for (auto it = std::filesystem::directory_iterator("/proc", ec);
           !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string raw = read_file(it->path() / "cmdline");
        if (raw.empty()) continue;
        // The trailing NUL is dropped and the inner NULs become spaces, so a test can match "
        // bisync <folder> "; a process that starts and ends between two 1 ms polls is missed.
        if (raw.back() == '\0') raw.pop_back();
        for (char& c : raw) {
          if (c == '\0') c = ' ';
        }
        std::lock_guard lock(mutex_);
        seen_.insert(raw);
      }
      std::this_thread::sleep_for(1ms);
    }
  });
}

CommandLineWatcher::~CommandLineWatcher() {
  // The thread checks stop_ once per sweep, so join waits for at most one more scan of /proc.
  stop_.store(true);
  thread_.join();
}

std::set<std::string> CommandLineWatcher::seen() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers can iterate while the thread goes on inserting.
  return seen_;
}

}  // namespace sync_test
