#include "rclone_manager/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rclone_manager {
namespace {

using testing_support::read_file;
using testing_support::TempDir;

struct Captured {
  ChildRun run;
  std::vector<std::string> out, err;
};

Captured run_shell(const std::string& script) {
  Captured c;
  c.run = run_child({"/bin/sh", "-c", script},
                    [&](Stream s, const std::string& line) { (s == Stream::out ? c.out : c.err).push_back(line); });
  return c;
}

TEST(ExitStatusText, Table) {
  const struct {
    int wait_status;
    const char* text;
  } cases[] = {
      {0, "exit status: 0"},
      {1 << 8, "exit status: 1"},
      {255 << 8, "exit status: 255"},
      {SIGKILL, "signal: 9 (SIGKILL)"},
      {SIGTERM, "signal: 15 (SIGTERM)"},
      {SIGSEGV | 0x80, "signal: 11 (SIGSEGV) (core dumped)"},
  };
  for (const auto& c : cases) EXPECT_EQ(exit_status_text(c.wait_status), c.text) << c.wait_status;
}

TEST(RunChild, ReadsBothStreamsToTheEndAfterTheToolExits) {
  // More than a pipe holds on each stream, and last lines without a line feed.
  const auto c = run_shell(
      "i=0; while [ $i -lt 3000 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); done;"
      "printf 'tail-out'; printf 'tail-err' >&2; exit 3");
  EXPECT_EQ(c.run.start_error, 0);
  EXPECT_EQ(c.run.wait_error, 0);
  EXPECT_EQ(exit_status_text(c.run.wait_status), "exit status: 3");
  ASSERT_EQ(c.out.size(), 3001u);
  ASSERT_EQ(c.err.size(), 3001u);
  EXPECT_EQ(c.out[2999], "out 2999");
  EXPECT_EQ(c.err[2999], "err 2999");
  EXPECT_EQ(c.out.back(), "tail-out");
  EXPECT_EQ(c.err.back(), "tail-err");
}

TEST(RunChild, ChildGetsNullInputAndNoOtherDescriptor) {
  // A descriptor this process opened without close-on-exec, as a library on another thread might.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  ASSERT_EQ(::dup2(leaky, 200), 200);
  ::close(leaky);
  // A simple command, not a pipeline: the shell holds no pipe of its own while the listing runs.
  const auto c = run_shell("readlink /proc/$$/fd/0; ls -1 /proc/$$/fd");
  ::close(200);
  ASSERT_FALSE(c.out.empty());
  EXPECT_EQ(c.out[0], "/dev/null");
  std::vector<std::string> fds(c.out.begin() + 1, c.out.end());
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(RunChild, IllFormedUtf8IsReplacedAndLongLinesComeInPieces) {
  const auto c = run_shell("printf 'a\\377b\\n'; printf 'x\\300\\n' >&2; head -c 2500000 /dev/zero | tr '\\0' y");
  ASSERT_EQ(c.err, std::vector<std::string>{"x\uFFFD"});
  ASSERT_EQ(c.out.size(), 4u);
  EXPECT_EQ(c.out[0], "a\uFFFDb");
  EXPECT_EQ(c.out[1].size(), kMaxLineBytes);
  EXPECT_EQ(c.out[2].size(), kMaxLineBytes);
  EXPECT_EQ(c.out[1].size() + c.out[2].size() + c.out[3].size(), 2500000u);
  EXPECT_EQ(c.out[3], std::string(2500000 - 2 * kMaxLineBytes, 'y'));
}

TEST(RunChild, DescendantHoldingThePipesDoesNotHoldTheRun) {
  TempDir dir;
  const auto pid_file = dir / "pid";
  // The background sleeper keeps both pipes open long after the tool itself has ended.
  const auto c = run_shell("sleep 120 & echo $! > '" + pid_file.string() + "'; echo done");
  EXPECT_EQ(exit_status_text(c.run.wait_status), "exit status: 0");
  EXPECT_EQ(c.out, std::vector<std::string>{"done"});
  const pid_t sleeper = std::stoi(read_file(pid_file));
  EXPECT_EQ(::kill(sleeper, 0), 0) << "the run waited for the descendant";
  ::kill(sleeper, SIGKILL);
}

TEST(RunChild, ProgramThatCannotBeStarted) {
  const auto c = run_child({"/nonexistent/rclone", "x"}, [](Stream, const std::string&) {});
  EXPECT_EQ(c.start_error, ENOENT);
}

}  // namespace
}  // namespace rclone_manager
