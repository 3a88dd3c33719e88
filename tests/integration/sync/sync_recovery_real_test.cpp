// How the engine gets out of states that would stop syncing for good, with the real tool against a real
// WebDAV server on loopback: a mass deletion, a pass killed from outside, a lock of a live tool, a server
// without the remote folder; and storage credentials or folder names the tool would misread.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/sync_commands.h"
#include "support/wait.h"
#include "sync_test_support.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using sync_test::tree;
using testing::HasSubstr;
using testing_support::read_file;
using testing_support::write_file;

constexpr const char* kUser = "dav-user";
constexpr const char* kPass = "recovery-pass";

class SyncRecovery : public sync_test::RealSyncTest {
 protected:
  SyncRecovery() : RealSyncTest(kUser, kPass) {}

  // Ten files synced to both sides; the engine then paused between passes.
  void synced_ten_files_then_pause() {
    configure();
    for (int i = 0; i < 10; ++i) write_file(local_ / ("f" + std::to_string(i) + ".txt"), "text " + std::to_string(i));
    ASSERT_TRUE(start_and_wait_synced());
    ASSERT_EQ(tree(remote()).size(), 10u);
    pause_between_passes();
  }
};

// More than half of one side's files gone: the deletion is undone from the other side, nothing is overwritten
// and the engine is back to "synced".
TEST_F(SyncRecovery, AMassDeletionIsUndoneFromTheIntactSide) {
  const struct {
    const char* name;
    bool on_server;
    int deleted;
    const char* log;
  } cases[] = {
      {"7 of 10 deleted locally", false, 7, "more than half of the files on the local side were deleted"},
      {"7 of 10 deleted on the server", true, 7, "more than half of the files on the server were deleted"},
      // An emptied side is what the tool itself recovers from, with a resync that copies the files back.
      {"all deleted on the server", true, 10, "bisync needs --resync"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case a new folder pair: no files, no listings of the tool, no log.
    std::filesystem::remove_all(local_);
    std::filesystem::remove_all(remote());
    std::filesystem::remove_all(home_.home() / ".cache/rclone/bisync");
    synced_ten_files_then_pause();
    const auto before = tree(local_);
    std::filesystem::remove(home_.data_dir() / "sync.log");

    const auto& depleted = c.on_server ? remote() : local_;
    for (int i = 0; i < c.deleted; ++i) std::filesystem::remove(depleted / ("f" + std::to_string(i) + ".txt"));
    // An edit made on the server meanwhile must survive the restore.
    auto expected = before;
    if (c.deleted < 10) {
      write_file(remote() / "f9.txt", "edited on the server");
      sync_test::shift_mtime(remote() / "f9.txt", 10s);
      expected["f9.txt"] = "edited on the server";
    }

    const size_t from = events_.size();
    ASSERT_TRUE(commands::resume_sync(state_).ok());
    const auto synced = events_.wait_for(from, "synced", "Synced");
    ASSERT_TRUE(synced);
    EXPECT_EQ(tree(local_), expected);
    EXPECT_EQ(tree(remote()), expected);
    EXPECT_THAT(sync_log(), HasSubstr(c.log));
    if (c.deleted < 10) {
      EXPECT_THAT(statuses_since(from, *synced), testing::ElementsAre("syncing", "error", "syncing", "synced"));
      EXPECT_THAT(sync_log(), HasSubstr("restore of the deleted files finished"));
    }
    ASSERT_TRUE(sync_test::stop_engine(state_));
  }
}

// The process id of the tool's pass that this process started for `folder`, once the pass holds its lock.
std::optional<pid_t> running_pass(const std::filesystem::path& folder, const std::filesystem::path& work) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    bool locked = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(work, ec)) {
      if (entry.path().extension() == ".lck") locked = true;
    }
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (!locked || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = read_file(entry.path() / "stat");
      const auto after_name = stat.rfind(") ");
      if (after_name == std::string::npos) continue;
      int ppid = 0;
      if (std::sscanf(stat.c_str() + after_name + 2, "%*c %d", &ppid) != 1 || ppid != ::getpid()) continue;
      if (read_file(entry.path() / "cmdline").find(std::string("bisync") + '\0' + folder.string()) !=
          std::string::npos) {
        return static_cast<pid_t>(std::stoi(name));
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

TEST_F(SyncRecovery, APassKilledFromOutsideLeavesALockThatALaterPassClears) {
  synced_ten_files_then_pause();
  // Big enough that the pass is still looking at the files when it is killed.
  write_file(local_ / "big.bin", std::string(64 * 1024 * 1024, 'k'));
  const auto work = home_.home() / ".cache/rclone/bisync";

  const size_t from = events_.size();
  ASSERT_TRUE(commands::resume_sync(state_).ok());
  const auto pid = running_pass(local_, work);
  ASSERT_TRUE(pid) << "no pass of the tool seen";
  // The tool is a child of this process, started by the engine under test.
  ASSERT_EQ(::kill(*pid, SIGKILL), 0);

  const auto synced = events_.wait_for(from, "synced", "Synced");
  ASSERT_TRUE(synced);
  EXPECT_THAT(statuses_since(from, *synced), testing::ElementsAre("syncing", "error", "syncing", "error", "syncing",
                                                                  "synced"));
  const std::string log = sync_log();
  EXPECT_THAT(log, HasSubstr("exited with signal: 9 (SIGKILL)"));
  EXPECT_THAT(log, HasSubstr("prior lock file found"));
  EXPECT_THAT(log, HasSubstr("removed stale lock file " + work.string()));
  EXPECT_THAT(log, HasSubstr("of process " + std::to_string(*pid) + ", which has ended"));
  const auto files = tree(local_);
  EXPECT_EQ(files.size(), 11u);
  EXPECT_EQ(files.at("big.bin").size(), 64u * 1024 * 1024);
  EXPECT_TRUE(files == tree(remote())) << "the two sides differ";
}

// Runs `argv` with `extra_env` added to this process's environment; its exit status and standard output.
std::pair<int, std::string> run_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  std::vector<char*> env, args;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, "pipe failed"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; rc == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) out.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(fds[0]);
  int status = 0;
  if (rc != 0 || ::waitpid(pid, &status, 0) != pid) return {-1, "spawn failed"};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out};
}

// True once `pid` has ended (gone, or a zombie not reaped yet).
bool process_ended(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

// The program quits while a pass downloads a file: the tool goes on without it, the file arrives whole, and
// the tool's own end leaves no lock, so the next start syncs at once.
TEST_F(SyncRecovery, QuittingDuringAPassLeavesTheToolToFinishIt) {
  synced_ten_files_then_pause();
  std::string big(16 * 1024 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 8);
  write_file(remote() / "big.bin", big);
  const auto work = home_.home() / ".cache/rclone/bisync";

  // The tool's own settings, read from the environment: a bandwidth limit keeps the download going for
  // seconds, and a progress line every second has the tool writing all along.
  const auto [status, out] = run_program({KTC_PASS_THEN_QUIT, local_.string(), sync_test::kRemoteSubpath,
                                          (local_ / "big.bin").string()},
                                         {"RCLONE_BWLIMIT=2M", "RCLONE_STATS=1s"});
  ASSERT_EQ(status, 0) << out;
  const pid_t tool = std::atoi(out.c_str());
  ASSERT_GT(tool, 0) << out;
  ASSERT_TRUE(testing_support::wait_until(
      "the tool's end", [&] { return process_ended(tool); }, {}, 180s, 100ms));

  EXPECT_EQ(std::filesystem::file_size(local_ / "big.bin"), big.size());
  EXPECT_TRUE(read_file(local_ / "big.bin") == big) << "the downloaded file differs";
  for (const auto& entry : std::filesystem::directory_iterator(work)) {
    EXPECT_NE(entry.path().extension(), ".lck") << entry.path();
  }
  const size_t from = events_.size();
  ASSERT_TRUE(resume_and_wait_synced());
  EXPECT_THAT(statuses_since(from, events_.size() - 1), testing::ElementsAre("syncing", "synced"));
  EXPECT_TRUE(tree(local_) == tree(remote())) << "the two sides differ";
}

TEST_F(SyncRecovery, ALockOfALiveToolIsLeftAlone) {
  synced_ten_files_then_pause();
  // The pair's lock has the name of its listings in the tool's work folder.
  const auto work = home_.home() / ".cache/rclone/bisync";
  std::filesystem::path lock;
  for (const auto& entry : std::filesystem::directory_iterator(work)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".path1.lst")) lock = work / (name.substr(0, name.size() - 10) + ".lck");
  }
  ASSERT_FALSE(lock.empty());
  // The WebDAV server is a live process of the tool.
  write_file(lock, std::to_string(server_.pid()));

  size_t from = events_.size();
  ASSERT_TRUE(commands::resume_sync(state_).ok());
  ASSERT_TRUE(events_.wait_for(from, "error"));
  from = events_.size();
  // The next pass meets the same lock.
  ASSERT_TRUE(events_.wait_for(from, "error"));
  EXPECT_EQ(read_file(lock), std::to_string(server_.pid()));
  EXPECT_THAT(sync_log(), HasSubstr("prior lock file " + lock.string() + " belongs to the running sync engine process " +
                                    std::to_string(server_.pid()) + "; left alone"));
  EXPECT_THAT(sync_log(), testing::Not(HasSubstr("removed stale lock file")));
}

TEST_F(SyncRecovery, AFreshServerWithoutTheRemoteFolderSyncsFromTheFirstStart) {
  configure();
  write_file(local_ / "a.txt", "first file");
  ASSERT_FALSE(std::filesystem::exists(remote()));
  ASSERT_TRUE(start_and_wait_synced());
  EXPECT_EQ(tree(remote()), tree(local_));
  EXPECT_EQ(tree(remote()).size(), 1u);
  EXPECT_THAT(sync_log(), testing::Not(HasSubstr("bisync pass failed")));
}

TEST_F(SyncRecovery, AFolderNamedLikeAnOptionSyncsAsAFolder) {
  // A relative sync folder is taken from the working folder; this one is named "-v".
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(home_.home());
  configure("-v");
  write_file(home_.home() / "-v" / "inside.txt", "in the dash folder");
  const auto synced = start_and_wait_synced();
  std::filesystem::current_path(old_cwd);
  ASSERT_TRUE(synced);
  EXPECT_EQ(tree(remote()), tree(home_.home() / "-v"));
  EXPECT_EQ(tree(remote()).size(), 1u);
}

// A credential that "rclone.conf" or the tool's standard input would misread is refused before anything is
// written: the earlier file stays as it was and no engine starts.
TEST_F(SyncRecovery, ACredentialWithControlCharactersIsRefusedBeforeAnythingIsWritten) {
  configure();
  const std::string user_error =
      "The storage user name contains a line break or another control character, which the sync configuration "
      "cannot hold";
  const std::string pass_error =
      "The storage password contains a line break or another control character, which the sync configuration "
      "cannot hold";
  const struct {
    const char* name;
    std::string user, pass, error;
  } cases[] = {
      {"a second section", "u\n[other]\ntype = local", kPass, user_error},
      {"a second address", "u\nurl = http://127.0.0.1:9/", kPass, user_error},
      {"a line feed in the password", kUser, "first\nsecond", pass_error},
      {"a trailing carriage return in the password", kUser, std::string(kPass) + "\r", pass_error},
  };
  const auto conf = home_.data_dir() / "rclone.conf";
  write_file(conf, "[korrin_cloud]\nearlier = content\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::start_sync(events_.handle(), state_, c.user, c.pass).error(), c.error);
    EXPECT_EQ(read_file(conf), "[korrin_cloud]\nearlier = content\n");
    EXPECT_EQ(sync_test::engine_in(state_), nullptr);
  }
  EXPECT_EQ(events_.size(), 0u);
}

}  // namespace
