/*
 * Tests how a safety abort from the sync tool is recognised and what the next pass does about it.
 * safety_abort_side reads only an ERROR line in the tool's exact form and returns the side it
 * names. run_one_pass keeps a PassCarry across calls, so an abort seen in one pass makes the
 * following pass copy the missing files back with --ignore-existing before it runs bisync. The
 * fake tool records bisync runs and side commands separately, which is what lets the tests count
 * the restores and the passes apart.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "rclone_manager/mass_deletion.h"

namespace rclone_manager {
namespace {

using testing_support::FakePass;
using testing_support::FakeRclone;
using Lines = std::vector<std::string>;

// A timestamped ERROR line naming Path1 with a quoted local path; it drives the failing first pass
// below.
constexpr const char* kAbortPath1 =
    "2026/12/16 15:18:03 ERROR : Safety abort: too many deletes (>50%, 7 of 10) on Path1 \"/home/u/Sync/\". "
    "Run with --force if desired.";
// Path2's quoted path is a remote, so the restore it triggers copies from the local folder to the
// remote.
constexpr const char* kAbortPath2 =
    "2026/12/16 15:18:03 ERROR : Safety abort: too many deletes (>50%, 10 of 12) on Path2 "
    "\"korrin_cloud{ITLr7}:SUB/\". Run with --force if desired.";

// Each rejected line lacks one thing the accepted ones have: the "Safety abort" lead, the ERROR
// level, the timestamp prefix, or a side of Path1 or Path2.
TEST(SafetyAbort, OnlyTheToolsAbortLineNamesASide) {
  const struct {
    const char* line;
    std::optional<BisyncSide> side;
  } cases[] = {
      {kAbortPath1, BisyncSide::path1},
      {kAbortPath2, BisyncSide::path2},
      {"2026/12/16 15:18:03 Failed to bisync: too many deletes", std::nullopt},
      // A file whose name holds the words is reported at another level.
      {"2026/12/16 15:18:03 INFO  : - Path1    File is new   - Safety abort: too many deletes (>50%, 1 of 2) on "
       "Path1",
       std::nullopt},
      {"2026/12/16 15:18:03 INFO  : Safety abort: too many deletes (>50%, 7 of 10) on Path1 \"x\"", std::nullopt},
      {"Safety abort: too many deletes (>50%, 7 of 10) on Path1 \"x\"", std::nullopt},
      {"2026/12/16 15:18:03 ERROR : Safety abort: too many deletes (>50%, 7 of 10) on Path3", std::nullopt},
  };
  // The streamed line names the failing case in the report.
  for (const auto& c : cases) EXPECT_EQ(safety_abort_side(c.line), c.side) << c.line;
}

class MassDeletionTest : public EngineTest {};

// The pass after a safety abort copies the missing files back from the intact side, overwriting nothing, then
// runs the plain pass; once a pass has succeeded nothing more is restored.
TEST_F(MassDeletionTest, ThePassAfterASafetyAbortRestoresTheDepletedSideFirst) {
  const std::string conf = (home.data_dir() / "rclone.conf").string();
  const std::string local = (home.home() / "Sync").string();
  const std::string remote = "korrin_cloud:KORRIN-CLOUD-TEST";
  const struct {
    const char* name;
    const char* abort_line;
    bool older_bisync;
    Lines copy;
    const char* log;
  } cases[] = {
      {"local side emptied", kAbortPath1, false,
       {"--config", conf, "copy", remote, local, "--ignore-existing", "-v"},
       "more than half of the files on the local side were deleted: restoring the missing ones from the server "
       "without overwriting anything"},
      {"server side emptied, older bisync", kAbortPath2, true,
       {"--config", conf, "copy", local, remote, "--ignore-existing", "-v", "--webdav-vendor", "owncloud"},
       "more than half of the files on the server were deleted: restoring the missing ones from the local side "
       "without overwriting anything"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake per case makes the call counts below start from zero each time.
    FakeRclone fake;
    // Only pass 1 is scripted to fail; the two ok() checks below rely on the later passes
    // succeeding.
    fake.on_pass(1, FakePass().err({c.abort_line, "2026/12/16 15:18:03 Failed to bisync: too many deletes"}).exit(1));
    // Every side command prints one copy line on stderr, so the restore's own output can be found
    // in the log right after its opening message.
    fake.on_side_commands("echo '2026/12/16 15:18:04 INFO  : f0.txt: Copied (new)' >&2");
    // The same carry goes to all three calls; it is how the second pass learns that the first one
    // aborted.
    PassCarry carry;
    // With the older bisync the expected copy also carries the webdav vendor arguments.
    const ToolSupport tool_support{!c.older_bisync};
    // The error joins the exit status and each stderr line, separating the lines with " | ".
    EXPECT_EQ(run_one_pass(local, kSubpath, false, tool_support, carry).error(),
              "sync engine exited with exit status: 1: " + std::string(c.abort_line) +
                  " | 2026/12/16 15:18:03 Failed to bisync: too many deletes");
    EXPECT_TRUE(fake.side_calls().empty()) << "nothing is restored within the failed pass";

    // Pass 2 restores and then syncs. Pass 3 follows a success, so the single copy in side_calls
    // and the three bisync runs show that it restored nothing.
    ASSERT_TRUE(run_one_pass(local, kSubpath, false, tool_support, carry).ok());
    ASSERT_TRUE(run_one_pass(local, kSubpath, false, tool_support, carry).ok());
    EXPECT_EQ(fake.side_calls(), std::vector<Lines>{c.copy});
    EXPECT_EQ(fake.bisync_calls().size(), 3u);
    const auto log = log_texts();
    const auto restore = std::find(log.begin(), log.end(), c.log);
    ASSERT_NE(restore, log.end());
    // The log must hold the restore message and at least two entries after it before they are
    // indexed.
    ASSERT_GE(log.end() - restore, 3);
    // The tool's stderr is logged with a "[stderr] " prefix between the restore's start and end
    // messages.
    EXPECT_EQ(*(restore + 1), "[stderr] 2026/12/16 15:18:04 INFO  : f0.txt: Copied (new)");
    EXPECT_EQ(*(restore + 2), "restore of the deleted files finished");
  }
}

// A restore that fails (the server unreachable) does not hold up the pass, and is tried again before the next.
TEST_F(MassDeletionTest, AFailedRestoreIsTriedAgainBeforeTheNextPass) {
  // Pass 1 aborts on Path1, which marks the local side for a restore.
  tool.on_pass(1, FakePass().err({kAbortPath1}).exit(1));
  tool.on_pass(2, FakePass().err({"2026/12/16 15:18:05 Failed to bisync: connection refused"}).exit(1));
  // Every side command fails, so the restore in pass 2 fails too. Pass 2's bisync still runs and
  // fails on its own error.
  tool.on_side_commands("echo '2026/12/16 15:18:05 Failed to copy: connection refused' >&2; exit 1");
  PassCarry carry;
  EXPECT_FALSE(run_one_pass(local(), kSubpath, false, ToolSupport{}, carry).ok());
  EXPECT_FALSE(run_one_pass(local(), kSubpath, false, ToolSupport{}, carry).ok());
  // One restore was tried, in pass 2; the failed first pass tried none.
  EXPECT_EQ(tool.side_calls().size(), 1u);
  const auto log = log_texts();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "restore of the deleted files failed: exit status: 1: 2026/12/16 15:18:05 Failed to copy: "
                      "connection refused"),
            log.end());

  // From here on side commands succeed. Pass 3 retries the restore and pass 4, following a
  // success, restores nothing.
  tool.on_side_commands("exit 0");
  EXPECT_TRUE(run_one_pass(local(), kSubpath, false, ToolSupport{}, carry).ok());
  EXPECT_TRUE(run_one_pass(local(), kSubpath, false, ToolSupport{}, carry).ok());
  EXPECT_EQ(tool.side_calls().size(), 2u);
  // Four passes and four bisync runs: no pass was skipped because of a restore.
  EXPECT_EQ(tool.bisync_calls().size(), 4u);
}

}  // namespace
}  // namespace rclone_manager
