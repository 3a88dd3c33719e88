// The sync commands without a working tool: the record without an engine, and every way `start_sync` can
// fail or take the tool's `obscure` output. The tool is either missing or a small script in its place.

#include "commands/sync_commands.h"

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/deployment.h"
#include "config/settings.h"
#include "json/json.h"
#include "rclone_manager/rclone_manager.h"
#include "support/no_new_threads.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::EnvGuard;
using testing_support::read_file;
using testing_support::ScopedHome;
using testing_support::TempDir;
using testing_support::write_file;

// The compact JSON of the record when no engine is in the slot; status_json output is compared
// with it byte for byte.
constexpr const char* kInitial =
    R"({"status":"offline","last_message":"Not connected","last_sync_at":null,"recent_activity":[]})";

std::string status_json(commands::AppState& state) {
  return json::compact(rclone_manager::to_json(commands::get_sync_status(state)));
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  // Permission bits plus setuid, setgid and sticky; a file that cannot be stat-ed reads as 0.
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void save_settings(const std::optional<std::string>& folder, const std::string& subpath) {
  config::Settings s = config::Settings::default_();
  s.sync_folder = folder;
  s.remote_subpath = subpath;
  // Inside a void helper, a failing ASSERT returns from the helper only, not from the test.
  ASSERT_TRUE(s.save().ok());
}

// Stops the engine and waits until its task has let go of it.
void stop_and_release(std::shared_ptr<rclone_manager::RcloneManager> engine) {
  engine->stop();
  // Emptying the local pointer leaves only other holders' references; the weak pointer tells when
  // the last one is gone.
  std::weak_ptr<rclone_manager::RcloneManager> weak = std::exchange(engine, nullptr);
  // Polls every 2 ms for up to 60 s.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!weak.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(weak.expired()) << "the sync task did not end";
}

// Stops the engine in the slot and waits until its task has let go of it.
void stop_engine(commands::AppState& state) {
  std::shared_ptr<rclone_manager::RcloneManager> engine;
  {
    // The engine is taken out of the slot under its mutex; the lock is released before the
    // possibly long wait.
    std::lock_guard lock(state.manager_slot->mutex);
    engine = std::exchange(state.manager_slot->manager, nullptr);
  }
  // An empty slot needs nothing stopped.
  if (engine) stop_and_release(std::move(engine));
}

// A started engine that never runs a pass: it is paused from the start.
std::shared_ptr<rclone_manager::RcloneManager> idle_running_engine() {
  auto engine = std::make_shared<rclone_manager::RcloneManager>("/somewhere", "", rclone_manager::step_sleeper(2ms));
  // Paused before start, so the started engine never runs a pass.
  engine->pause();
  // The emit callback ignores every record it is given.
  EXPECT_TRUE(engine->start([](const rclone_manager::SyncState&) {}).ok());
  return engine;
}

// A stand-in for the tool on the search path. For `obscure` it keeps its arguments and its standard input
// and prints `output`; every other command fails.
class FakeTool {
 public:
  // dir_ is declared before path_, so it is built first and its path exists when PATH is pointed
  // at its bin folder; only the fake tool is found on the search path.
  FakeTool(const std::string& output, int exit_code) : path_("PATH", (dir_ / "bin").string()) {
    write_file(dir_ / "output", output);
    // The script writes the `obscure` arguments joined and ended by '|', copies standard input to
    // a file, prints the prepared output and exits with the given code; any other subcommand exits
    // 1.
    write_file(dir_ / "bin/rclone", "#!/bin/sh\n"
                                    "if [ \"$1\" = obscure ]; then\n"
                                    "  printf '%s|' \"$@\" > '" + (dir_ / "argv").string() + "'\n"
                                    "  /bin/cat > '" + (dir_ / "stdin").string() + "'\n"
                                    "  /bin/cat '" + (dir_ / "output").string() + "'\n"
                                    "  exit " + std::to_string(exit_code) + "\n"
                                    "fi\n"
                                    "exit 1\n");
    // Owner read, write and execute, so the shell can run the script.
    std::filesystem::permissions(dir_ / "bin/rclone", std::filesystem::perms::owner_all);
  }
  std::string argv() const { return read_file(dir_ / "argv"); }
  std::string stdin_text() const { return read_file(dir_ / "stdin"); }

 private:
  TempDir dir_;
  EnvGuard path_;
};

TEST(SyncCommands, WithoutAnEngineTheRecordIsTheInitialOneAndPauseResumeDoNothing) {
  commands::AppState state;
  EXPECT_EQ(status_json(state), kInitial);
  // Pausing twice with no engine succeeds both times.
  EXPECT_TRUE(commands::pause_sync(state).ok());
  EXPECT_TRUE(commands::pause_sync(state).ok());
  EXPECT_EQ(status_json(state), kInitial);
  EXPECT_TRUE(commands::resume_sync(state).ok());
  EXPECT_EQ(status_json(state), kInitial);
  // Pause and resume never put an engine in an empty slot.
  EXPECT_EQ(state.manager_slot->manager, nullptr);
}

TEST(SyncCommands, PauseAndResumeReachTheEngineInTheSlot) {
  commands::AppState state;
  // An engine that is never started; only its flags change.
  auto engine = std::make_shared<rclone_manager::RcloneManager>("/nowhere", "");
  state.manager_slot->manager = engine;
  ASSERT_TRUE(commands::resume_sync(state).ok());
  EXPECT_FALSE(engine->is_paused());
  ASSERT_TRUE(commands::pause_sync(state).ok());
  // A second pause keeps it paused and still succeeds.
  ASSERT_TRUE(commands::pause_sync(state).ok());
  EXPECT_TRUE(engine->is_paused());
  ASSERT_TRUE(commands::resume_sync(state).ok());
  EXPECT_FALSE(engine->is_paused());
  // The flags change, but the record stays the initial one.
  EXPECT_EQ(status_json(state), kInitial);
}

// Every failure of `start_sync` leaves the slot and its engine as they were.
struct FailureCase {
  const char* name;
  // Runs after the baseline configuration has been written, so it can replace or remove it.
  std::function<void(const ScopedHome&)> arrange;
  const char* error;
  // Whether the configuration's bytes and mode must be checked; false where the case replaces the
  // file.
  bool conf_untouched;
  // When set, a FakeTool that prints a valid line is installed after arrange.
  bool fake_tool = false;
};

TEST(SyncCommands, AFailedStartSyncLeavesTheSlotAndTheConfiguration) {
  const FailureCase cases[] = {
      {"no sync folder", [](const ScopedHome&) { save_settings(std::nullopt, "X"); }, "No sync folder configured",
       true},
      {"tool missing", [](const ScopedHome&) {}, "No such file or directory (os error 2)", true},
      {"configuration is a folder",
       [](const ScopedHome& home) {
         std::filesystem::remove(home.data_dir() / "rclone.conf");
         // A folder in place of the configuration file, so writing it fails.
         std::filesystem::create_directories(home.data_dir() / "rclone.conf");
       },
       "Is a directory (os error 21)", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedHome home;
    TempDir empty_path;
    // PATH names an empty folder, so the tool is missing unless the case installs the fake one.
    EnvGuard path("PATH", empty_path.path().string());
    write_file(home.data_dir() / "rclone.conf", "[earlier]\n");
    // Mode 0644 lets the test see whether a failed start rewrote or re-moded the file.
    std::filesystem::permissions(home.data_dir() / "rclone.conf", std::filesystem::perms(0644));
    c.arrange(home);
    std::optional<FakeTool> tool;
    if (c.fake_tool) tool.emplace("OBSCURED\n", 0);

    commands::AppState state;
    // A running, paused engine is in the slot before the failed call.
    auto current = idle_running_engine();
    state.manager_slot->manager = current;
    int emits = 0;
    commands::AppHandle app;
    // Counts emitted records; a failed start must emit none.
    app.emit = [&emits](const std::string&, const std::string&) {
      ++emits;
      return util::Status{};
    };

    EXPECT_EQ(commands::start_sync(app, state, "user", "pass").error(), c.error);
    // The slot still holds the very same engine, and it is still running.
    EXPECT_EQ(state.manager_slot->manager, current);
    EXPECT_TRUE(current->is_running());
    EXPECT_EQ(emits, 0);
    if (c.conf_untouched) {
      EXPECT_EQ(read_file(home.data_dir() / "rclone.conf"), "[earlier]\n");
      EXPECT_EQ(mode_of(home.data_dir() / "rclone.conf"), 0644u);
    }
    // Drops the test's reference so the wait in stop_engine watches only the remaining holders.
    current.reset();
    stop_engine(state);
  }
}

TEST(SyncCommands, WhenNoThreadCanBeStartedTheSlotKeepsItsEngine) {
  ScopedHome home;
  save_settings((home.home() / "Sync").string(), "");
  FakeTool tool("OBSCURED\n", 0);
  commands::AppState state;
  auto current = idle_running_engine();
  state.manager_slot->manager = current;

  util::Status started;
  {
    testing_support::NoNewThreads no_threads;
    // Makes sure thread creation is really blocked, so the test does not pass without testing
    // anything.
    ASSERT_TRUE(no_threads.active());
    // An empty AppHandle: no emit callback is set.
    started = commands::start_sync({}, state, "user", "pass");
  }
  EXPECT_EQ(started.error(), "Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(state.manager_slot->manager, current);
  // The start failed after the tool ran, yet the engine already in the slot was neither replaced
  // nor stopped.
  EXPECT_TRUE(current->is_running()) << "the engine in the slot is not stopped";
  current.reset();
  stop_engine(state);
}

TEST(SyncCommands, ADataFolderThatCannotBeMadeIsReportedAsTheSystemError) {
  ScopedHome home;
  FakeTool tool("OBSCURED\n", 0);
  // The settings file is out of reach too, so the default folder is configured.
  write_file(home.home() / "not-a-folder", "");
  // The data home names a regular file, so no data folder can be made beneath it.
  EnvGuard data("XDG_DATA_HOME", (home.home() / "not-a-folder").string());
  commands::AppState state;
  EXPECT_EQ(commands::start_sync({}, state, "user", "pass").error(), "Not a directory (os error 20)");
  // The failed start leaves the empty slot empty.
  EXPECT_EQ(state.manager_slot->manager, nullptr);
}

// What the tool printed, trimmed and decoded, is the password line; the password itself went only to its
// standard input, and the engine gets the configured folder and sub-path unchanged.
TEST(SyncCommands, TheObscuredPasswordIsWhatTheToolPrintedTrimmed) {
  struct Case {
    const char* name;
    std::string output;
    int exit_code;
    std::string line;
  };
  // ASCII blanks and line ends are trimmed, a nonzero exit with no output still gives an empty
  // pass line, invalid UTF-8 is replaced, and Unicode blanks are trimmed too.
  const Case cases[] = {
      {"blanks and line feeds around", " \t OBSCURED-Xy_9 \r\n\n", 0, "pass = OBSCURED-Xy_9"},
      {"failure status, nothing printed", "", 1, "pass = "},
      {"invalid UTF-8", "\xff" "AB\n", 0, "pass = \xEF\xBF\xBD" "AB"},
      {"Unicode blanks", "\xE2\x80\x83OBS\xC2\xA0\n", 0, "pass = OBS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedHome home;
    const auto folder = home.home() / "My Folder";
    save_settings(folder.string(), "");
    FakeTool tool(c.output, c.exit_code);
    commands::AppState state;
    state.engine_step = 2ms;
    commands::AppHandle app;
    app.emit = [](const std::string&, const std::string&) { return util::Status{}; };

    // A password with blanks and non-ASCII letters must reach the tool's standard input unchanged
    // and never appear as an argument.
    const std::string password = "s3cret with blanks, ünïcode";
    ASSERT_TRUE(commands::start_sync(app, state, "carol", password).ok());
    {
      // The copy lives only in this block, so it is released before stop_engine waits for the last
      // reference.
      const auto engine = state.manager_slot->manager;
      ASSERT_NE(engine, nullptr);
      EXPECT_EQ(engine->local_folder(), folder.string());
      // The sub-path is passed as saved, here empty.
      EXPECT_EQ(engine->remote_subpath(), "");
      EXPECT_FALSE(engine->is_paused());
    }
    // Stopped before the files are read.
    stop_engine(state);

    // The only arguments are `obscure` and `-`.
    EXPECT_EQ(tool.argv(), "obscure|-|");
    EXPECT_EQ(tool.stdin_text(), password);
    const auto conf = read_file(home.data_dir() / "rclone.conf");
    // The exact configuration: one section, the WebDAV type, the deployment base with `/dav`, the
    // user name, then the pass line of the case.
    EXPECT_EQ(conf, "[korrin_cloud]\ntype = webdav\nurl = " + config::deployment().api_base +
                        "/dav\nvendor = other\nuser = carol\n" + c.line + "\n");
    // The configuration is written owner-only, 0600.
    EXPECT_EQ(mode_of(home.data_dir() / "rclone.conf"), 0600u);
  }
}

}  // namespace
