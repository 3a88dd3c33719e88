/*
 * Checks how a lock file left by the sync tool is judged and cleared. prior_lock_path picks the
 * lock's path out of the tool's final failure line, and lock_owner tells whether a process id
 * still belongs to the tool. remove_stale_lock deletes a lock only when its owner has ended or is
 * now another program. LiveToolProcess and ended_process make real processes for each owner state:
 * a running process named like the tool, an unreaped zombie, a reaped id, and the test itself. The
 * last test shows the clearing happening inside run_one_pass with the fixture's fake tool.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "engine_fixture.h"
#include "rclone_manager/stale_lock.h"
#include "util/fd.h"

// Declared so posix_spawn can hand the current environment to the child.
extern char** environ;

namespace rclone_manager {
namespace {

using testing_support::read_file;
using testing_support::write_file;

// Only a line that starts with the log's timestamp directly followed by the failure text names a
// lock. The same text inside an INFO message or without a timestamp gives nullopt, and so does a
// different failure reason.
TEST(PriorLock, OnlyTheToolsFinalLineNamesALock) {
  const struct {
    const char* line;
    std::optional<std::filesystem::path> lock;
  } cases[] = {
      {"2026/12/16 15:19:02 Failed to bisync: prior lock file found: /c/rclone/bisync/a..korrin_cloud{ITLr7}_S.lck",
       "/c/rclone/bisync/a..korrin_cloud{ITLr7}_S.lck"},
      {"2026/12/16 15:19:02 INFO  : - Path1 File is new - Failed to bisync: prior lock file found: /x.lck",
       std::nullopt},
      {"Failed to bisync: prior lock file found: /x.lck", std::nullopt},
      {"2026/12/16 15:19:02 Failed to bisync: too many deletes", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(prior_lock_path(c.line), c.lock) << c.line;
}

// A process named like the tool, alive until its standard input ends; ended by the test through that input.
class LiveToolProcess {
 public:
  // Writes a shell script named rclone that blocks on one read of standard input. It then spawns
  // the script with the read end of a pipe as standard input and keeps the write end.
  explicit LiveToolProcess(const std::filesystem::path& dir) {
    write_file(dir / "rclone", "#!/bin/sh\nread line\n");
    std::filesystem::permissions(dir / "rclone", std::filesystem::perms::owner_all);
    // O_CLOEXEC keeps the child from inheriting the write end; otherwise the child would hold its
    // own writer and its read would never see end of input. dup2 gives the child only the read
    // end.
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // The parent's copy of the read end closes when the constructor returns; the child keeps its
    // copy as standard input.
    util::Fd read_end(fds[0]);
    input_.reset(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, read_end.get(), STDIN_FILENO);
    const std::string program = (dir / "rclone").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The shell names itself after the script only once it has been executed.
    for (int i = 0; i < 1000 && lock_owner(pid_) != LockOwner::rclone; ++i) ::usleep(2000);
  }
  // Closing the write end ends the script's read so it exits, and waitpid reaps it. For a process
  // already ended by end_unreaped, this is where it gets reaped.
  ~LiveToolProcess() {
    input_.reset();
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  // Lets the process end and leaves it a zombie, as a pass left behind by a replaced image is.
  void end_unreaped() {
    input_.reset();
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped, so its id stays held by a zombie.
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT), 0);
  }

 private:
  util::Fd input_;
  pid_t pid_ = -1;
};

// Returns the id of a process that has already run and been reaped, for lock_owner to report as
// gone.
pid_t ended_process() {
  pid_t pid = -1;
  char program[] = "true";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(::posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ), 0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

class StaleLockTest : public EngineTest {};

TEST_F(StaleLockTest, RemovedOnlyWhenItsOwnerIsNoLongerTheTool) {
  // The lock sits in the tool's bisync work folder and carries the .lck suffix, as a genuine lock
  // must.
  const auto work = home.home() / ".cache/rclone/bisync";
  const auto lock = work / "home_u_Sync..korrin_cloud_S.lck";
  testing_support::TempDir tool_dir;
  LiveToolProcess live(tool_dir.path());
  ASSERT_EQ(lock_owner(live.pid()), LockOwner::rclone);
  // Both processes run the same script from the same folder, so they differ only in whether they
  // are reaped.
  LiveToolProcess zombie(tool_dir.path());
  ASSERT_EQ(lock_owner(zombie.pid()), LockOwner::rclone);
  zombie.end_unreaped();
  const pid_t ended = ended_process();
  ASSERT_EQ(lock_owner(ended), LockOwner::gone);
  // The test's own process is alive but is not the tool; it stands for an id that another program
  // now holds.
  ASSERT_EQ(lock_owner(::getpid()), LockOwner::other_program);

  // Each case writes a file, then checks remove_stale_lock's result, whether the file remains, and
  // the last log line. The content must be a plain process id (a trailing newline is accepted),
  // and the path must be a .lck file inside the work folder. Otherwise the file is left alone
  // whoever its owner is.
  const struct {
    const char* name;
    std::filesystem::path path;
    std::string content;
    bool removed;
    std::string log;
  } cases[] = {
      {"owner ended", lock, std::to_string(ended), true,
       "removed stale lock file " + lock.string() + " of process " + std::to_string(ended) + ", which has ended"},
      {"owner a tool that ended and was not reaped", lock, std::to_string(zombie.pid()), true,
       "removed stale lock file " + lock.string() + " of process " + std::to_string(zombie.pid()) +
           ", which has ended"},
      {"id now another program's", lock, std::to_string(::getpid()) + "\n", true,
       "removed stale lock file " + lock.string() + " of process " + std::to_string(::getpid()) +
           ", which is no longer the sync engine"},
      {"owner a running tool", lock, std::to_string(live.pid()), false,
       "prior lock file " + lock.string() + " belongs to the running sync engine process " +
           std::to_string(live.pid()) + "; left alone"},
      {"no process id", lock, "", false,
       "prior lock file " + lock.string() + " is not a lock of the sync engine; left alone"},
      {"not a number", lock, "12ab", false,
       "prior lock file " + lock.string() + " is not a lock of the sync engine; left alone"},
      {"not a lock's name", work / "notes.txt", std::to_string(ended), false,
       "prior lock file " + (work / "notes.txt").string() + " is not a lock of the sync engine; left alone"},
      {"not in the tool's work folder", home.home() / "a.lck", std::to_string(ended), false,
       "prior lock file " + (home.home() / "a.lck").string() + " is not a lock of the sync engine; left alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.path, c.content);
    EXPECT_EQ(remove_stale_lock(c.path), c.removed);
    EXPECT_EQ(std::filesystem::exists(c.path), !c.removed);
    EXPECT_EQ(log_texts().back(), c.log);
    // Removed after every case so the next one starts without the file.
    std::filesystem::remove(c.path);
  }

  // A link in the lock's place is not the tool's lock: neither it nor what it points to goes.
  const auto target = home.home() / "precious.txt";
  write_file(target, std::to_string(ended));
  // The link's target holds an ended id, so only the check on the link itself keeps it and its
  // target from being removed.
  std::filesystem::create_symlink(target, lock);
  EXPECT_FALSE(remove_stale_lock(lock));
  EXPECT_TRUE(std::filesystem::is_symlink(lock));
  EXPECT_EQ(read_file(target), std::to_string(ended));
}

// A pass refused for a stale lock clears it, so the next pass runs; a lock of a running tool stays.
TEST_F(StaleLockTest, APassRefusedForAStaleLockClearsItForTheNextPass) {
  // A .lck name inside the work folder, holding the id of a reaped process, so it counts as stale.
  const auto lock = home.home() / ".cache/rclone/bisync/x..y.lck";
  write_file(lock, std::to_string(ended_process()));
  // The fake's first pass fails with the lock line on standard error.
  tool.on_pass(1, testing_support::FakePass()
                      .err({"2026/12/16 15:19:02 Failed to bisync: prior lock file found: " + lock.string()})
                      .exit(1));
  // The pass still reports its failure with the line as the detail; the stale lock is removed
  // alongside.
  EXPECT_EQ(run_one_pass(local(), kSubpath, false, ToolSupport{}).error(),
            "sync engine exited with exit status: 1: 2026/12/16 15:19:02 Failed to bisync: prior lock file found: " +
                lock.string());
  EXPECT_FALSE(std::filesystem::exists(lock));

  // The same line from a pass that still succeeded changes nothing.
  write_file(lock, std::to_string(ended_process()));
  // This pass succeeds, so the same lock line on standard error is not acted on.
  tool.on_pass(2, testing_support::FakePass().err(
                      {"2026/12/16 15:19:02 Failed to bisync: prior lock file found: " + lock.string()}));
  EXPECT_TRUE(run_one_pass(local(), kSubpath, false, ToolSupport{}).ok());
  EXPECT_TRUE(std::filesystem::exists(lock));
}

}  // namespace
}  // namespace rclone_manager
