/*
 * Tests run_child_process by running /bin/sh scripts through run_shell, which gathers each stream
 * into an Output through a ChildSink. Where it applies, each behaviour is checked twice: with
 * output in pipes, and with outlive_program set, which puts it in files. The tests cover
 * separating, merging or discarding standard error, bytes arriving while the child still runs,
 * deadlines that kill with SIGKILL, clearing of named environment prefixes, input fed to the
 * child, and the errno reported for a program that cannot start.
 */
#include "util/child_process.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace util {
namespace {

using namespace std::chrono_literals;

// ends counts the end-of-stream calls, one for each stream the sink receives.
struct Output {
  ChildResult result;
  std::string out, err;
  int ends = 0;
};

Output run_shell(const std::string& script, ChildOptions options,
                 const std::function<void(const Output&)>& on_bytes = {}) {
  Output o;
  // The first callback appends each chunk to the stream it came from; the second is called when a
  // stream ends.
  const ChildSink sink{[&](ChildStream s, std::string_view bytes) {
                         (s == ChildStream::out ? o.out : o.err).append(bytes);
                         // on_bytes sees all output gathered so far after every chunk, which lets
                         // a test act while the child still runs.
                         if (on_bytes) on_bytes(o);
                       },
                       [&](ChildStream) { ++o.ends; }};
  o.result = run_child_process({"/bin/sh", "-c", script}, options, sink);
  return o;
}

// Each way of taking the child's standard error, with its output in pipes and in files that outlive the
// program; more than a pipe holds on each stream.
TEST(RunChildProcess, StandardErrorSeparateMergedOrDiscarded) {
  // Standard error gets 20000 lines of 7 to 11 bytes, 208890 bytes in all, more than a Linux
  // pipe's default 64 KiB, so a runner that did not drain both streams would leave the child
  // blocked on a full pipe.
  const std::string script =
      "echo o1; echo e1 >&2; echo o2; i=0; while [ $i -lt 20000 ]; do echo \"line $i\" >&2; i=$((i+1)); done; exit 4";
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "line " + std::to_string(i) + "\n";
  const struct {
    const char* name;
    ErrorOutput error_output;
    std::string out, err;
    // Separate gives two ends, one per stream; merged and discarded give one, since only standard
    // output reaches the sink.
    int ends;
  } cases[] = {
      {"separate", ErrorOutput::separate, "o1\no2\n", "e1\n" + many, 2},
      {"merged", ErrorOutput::merged, "o1\ne1\no2\n" + many, "", 1},
      {"discarded", ErrorOutput::discarded, "o1\no2\n", "", 1},
  };
  // Runs every case first with pipes and then with files.
  for (const bool outlive : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (outlive ? ", into files" : ", into pipes"));
      ChildOptions options;
      options.error_output = c.error_output;
      options.outlive_program = outlive;
      const Output o = run_shell(script, options);
      EXPECT_EQ(o.result.start_error, 0);
      EXPECT_EQ(o.result.wait_error, 0);
      EXPECT_TRUE(WIFEXITED(o.result.wait_status) && WEXITSTATUS(o.result.wait_status) == 4);
      EXPECT_TRUE(o.out == c.out) << o.out.substr(0, 200);
      EXPECT_TRUE(o.err == c.err) << o.err.substr(0, 200);
      EXPECT_EQ(o.ends, c.ends);
    }
  }
}

// Output comes while the child runs, not only at its end: the child waits for what the reader does on its
// first line.
TEST(RunChildProcess, OutputArrivesWhileTheChildRuns) {
  testing_support::TempDir dir;
  const auto flag = dir / "seen";
  for (const bool outlive : {false, true}) {
    SCOPED_TRACE(outlive ? "into files" : "into pipes");
    std::filesystem::remove(flag);
    ChildOptions options;
    options.outlive_program = outlive;
    options.deadline = 60s;  // a child still waiting then shows the fault
    const Output o = run_shell("echo ready; while [ ! -e '" + flag.string() + "' ]; do sleep 0.01; done; echo done",
                               options, [&](const Output& seen) {
                                 // The flag is written only once "ready" has arrived alone, so the
                                 // child's loop ends only if that line was delivered while the
                                 // child was still running; otherwise the child runs until the
                                 // deadline.
                                 if (seen.out == "ready\n") testing_support::write_file(flag, "");
                               });
    EXPECT_FALSE(o.result.timed_out);
    EXPECT_EQ(o.out, "ready\ndone\n");
  }
}

TEST(RunChildProcess, ClearsTheNamedVariablesOnly) {
  ASSERT_EQ(::setenv("RCLONE_LOG_LEVEL", "DEBUG", 1), 0);
  ASSERT_EQ(::setenv("KTC_KEPT_VARIABLE", "kept", 1), 0);
  ChildOptions options;
  // Only variables beginning with RCLONE_ are removed; the other variable must still reach the
  // child.
  options.cleared_env_prefixes = {"RCLONE_"};
  const Output cleared = run_shell("echo \"[$RCLONE_LOG_LEVEL][$KTC_KEPT_VARIABLE]\"", options);
  // Default options pass the parent's environment through unchanged.
  const Output inherited = run_shell("echo \"[$RCLONE_LOG_LEVEL][$KTC_KEPT_VARIABLE]\"", {});
  ::unsetenv("RCLONE_LOG_LEVEL");
  ::unsetenv("KTC_KEPT_VARIABLE");
  EXPECT_EQ(cleared.out, "[][kept]\n");
  EXPECT_EQ(inherited.out, "[DEBUG][kept]\n");
}

// Past the deadline the child is killed, even one that has closed its output; before it nothing is done.
TEST(RunChildProcess, ADeadlineKillsAChildThatDoesNotEnd) {
  const struct {
    const char* name;
    const char* script;
    bool timed_out;
  } cases[] = {
      {"silent", "sleep 60", true},
      {"output closed", "exec >/dev/null 2>&1; sleep 60", true},
      {"ends in time", "echo quick", false},
  };
  for (const bool outlive : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (outlive ? ", into files" : ", into pipes"));
      ChildOptions options;
      options.outlive_program = outlive;
      // 300 ms is far shorter than the 60 s sleeps, so only the quick echo ends in time.
      options.deadline = 300ms;
      const Output o = run_shell(c.script, options);
      EXPECT_EQ(o.result.timed_out, c.timed_out);
      // A timed-out child must have died of SIGKILL; a child that ended in time must not show that
      // signal.
      EXPECT_EQ(WIFSIGNALED(o.result.wait_status) && WTERMSIG(o.result.wait_status) == SIGKILL, c.timed_out);
    }
  }
}

TEST(RunChildProcess, InputReachesTheChildAndAProgramThatCannotStartIsReported) {
  ChildOptions options;
  options.input = "fed through\n";
  EXPECT_EQ(run_shell("cat", options).out, "fed through\n");
  // A sink that drops everything, since only start_error matters here; it carries the errno of the
  // failed start.
  const ChildResult missing =
      run_child_process({"/nonexistent/program"}, {}, ChildSink{[](ChildStream, std::string_view) {}, [](ChildStream) {}});
  EXPECT_EQ(missing.start_error, ENOENT);
}

}  // namespace
}  // namespace util
