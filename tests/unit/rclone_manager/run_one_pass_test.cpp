/*
 * Checks run_one_pass. It runs one bisync pass of the sync tool and returns either the summarised
 * activity or an error text. The tool is a fake from the EngineTest fixture that records each
 * command it is given. The tests cover the command line chosen for each ToolSupport value and the
 * listing and folder making that a resync pass does first. They also cover how a local folder is
 * kept from being read as an option, the version probe, the error texts from a failing pass, and
 * the activity and log lines taken from both output streams.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.h"
#include "support/temp_dir.h"

namespace rclone_manager {
namespace {

using testing_support::FakePass;
using testing_support::FakeRclone;
using Lines = std::vector<std::string>;

class PassTest : public EngineTest {};

// Three passes run in a row: a plain pass and a resync pass with newer support, then a resync pass
// with older support. The fake records the bisync calls in order, so the expected list holds these
// three command lines.
TEST_F(PassTest, CommandLineForEitherBisync) {
  const std::string conf = (home.data_dir() / "rclone.conf").string();
  const std::string folder = local();
  // With ToolSupport{true} the pass ends with --conflict-resolve=none. With false it carries a
  // vendor option pair instead, as the older expected line shows.
  const Lines current_line{
      "--config", conf, "bisync", folder, "korrin_cloud:KORRIN-CLOUD-TEST", "-v", "--conflict-resolve=none"};
  ASSERT_TRUE(run_one_pass(folder, kSubpath, false, ToolSupport{true}).ok());
  ASSERT_TRUE(run_one_pass(folder, kSubpath, true, ToolSupport{true}).ok());
  ASSERT_TRUE(run_one_pass(folder, kSubpath, true, ToolSupport{false}).ok());
  // --resync goes last, after every other option, for the newer tool as well.
  auto with_resync = current_line;
  with_resync.push_back("--resync");
  const Lines older{"--config",        conf,       "bisync",  folder, "korrin_cloud:KORRIN-CLOUD-TEST", "-v",
                    "--webdav-vendor", "owncloud", "--resync"};
  EXPECT_EQ(tool.bisync_calls(), (std::vector<Lines>{current_line, with_resync, older}));
  // Each pass with "--resync" first lists the server for versions to keep, reaching it as the pass does; an
  // empty server needs nothing more.
  const Lines list{"--config", conf, "lsjson", "-R", "--no-mimetype", "korrin_cloud:KORRIN-CLOUD-TEST"};
  // The older tool's listing gets the same vendor option appended at its end, so it reaches the
  // server the way that pass's bisync does.
  auto list_older = list;
  list_older.insert(list_older.end(), {"--webdav-vendor", "owncloud"});
  // Only the two resync passes list the server; the plain first pass adds no side call.
  EXPECT_EQ(tool.side_calls(), (std::vector<Lines>{list, list_older}));
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the local folder is made by the pass";

  // An empty sub-path names the remote's root.
  ASSERT_TRUE(run_one_pass(folder, "", false, ToolSupport{}).ok());
  // Index 4 of the bisync arguments is the remote (after --config, its file, bisync and the
  // folder). With an empty sub-path nothing follows the remote's colon.
  EXPECT_EQ(tool.bisync_calls().back().at(4), "korrin_cloud:");
}

// A server without the remote folder cannot be listed; the folder is made then, and the pass runs.
TEST_F(PassTest, AResyncPassMakesAMissingRemoteFolder) {
  // The fake's side commands run as a shell script where $3 is the subcommand. lsjson fails with
  // exit status 3 and a not-found error until mkdir has touched a marker file in $d; after that it
  // prints an empty list.
  tool.on_side_commands(
      "case \"$3\" in\n"
      "  lsjson) [ -f \"$d/made\" ] || { echo '2026/12/16 10:00:00 ERROR : : error listing: directory not found' >&2; "
      "exit 3; }; echo '[]';;\n"
      "  mkdir) touch \"$d/made\";;\n"
      "esac\n");
  ASSERT_TRUE(run_one_pass(local(), kSubpath, true, ToolSupport{}).ok());
  Lines commands;
  // Each side call is reduced to its subcommand (index 2, after --config and its file) and its
  // last argument, the remote.
  for (const auto& call : tool.side_calls()) commands.push_back(call.at(2) + " " + call.back());
  const std::string remote = "korrin_cloud:KORRIN-CLOUD-TEST";
  // The listing fails, the folder is made, and the listing is tried once more before the single
  // bisync call.
  EXPECT_EQ(commands, (Lines{"lsjson " + remote, "mkdir " + remote, "lsjson " + remote}));
  EXPECT_EQ(tool.bisync_calls().size(), 1u);
}

TEST_F(PassTest, ALocalFolderIsNeverReadAsAnOption) {
  // A folder name that starts with a dash gets a ./ prefix, so the tool cannot take it as an
  // option. Names with a dash elsewhere, absolute paths and the empty string pass through
  // unchanged.
  const struct {
    const char* folder;
    const char* argument;
  } cases[] = {
      {"-v", "./-v"},
      {"-", "./-"},
      {"--resync", "./--resync"},
      {"a-v", "a-v"},
      {"/tmp/-v", "/tmp/-v"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bisync_argv(c.folder, "S", false, ToolSupport{}).at(4), c.argument) << c.folder;
  }
}

// The fixture's fake answers with the newer help text, so the probe finds bisync support.
// Constructing a FakeRclone with the older help puts that fake ahead on the search path, and the
// probe then reports no support.
TEST_F(PassTest, ProbeTellsTheBisyncVersions) {
  EXPECT_EQ(probe_tool(), ToolSupport{true});
  FakeRclone older(FakeRclone::Help::v1_60);  // now first on the search path
  EXPECT_EQ(probe_tool(), ToolSupport{false});
  // Without a ToolSupport argument, run_one_pass probes the tool itself. The older fake therefore
  // gets a second help call, and its bisync line ends with the vendor option's value.
  ASSERT_TRUE(run_one_pass(local(), kSubpath, false).ok());
  EXPECT_EQ(older.bisync_calls().at(0).back(), "owncloud");
  EXPECT_EQ(older.help_calls(), 2);
}

TEST_F(PassTest, FailureTexts) {
  // Error texts keep at most the last five standard-error lines, joined by " | ", so e1 of these
  // six is dropped.
  const Lines six{"e1", "e2", "e3", "e4", "e5", "e6"};
  // A resync hint on standard error replaces the whole text with a fixed message, whatever the
  // exit status and whatever lines follow it. The same words on standard output count for nothing.
  // A pass ended by a signal is reported by signal number and name.
  const struct {
    const char* name;
    FakePass pass;
    const char* error;
  } cases[] = {
      {"six lines, the last five kept", FakePass().err(six).exit(1),
       "sync engine exited with exit status: 1: e2 | e3 | e4 | e5 | e6"},
      {"no standard error", FakePass().out({"a: Copied (new)"}).exit(2),
       "sync engine exited with exit status: 2: no error detail captured"},
      {"ended by a signal", FakePass().err({"dying"}).killed_by(9),
       "sync engine exited with signal: 9 (SIGKILL): dying"},
      {"resync hint and a failure",
       FakePass().err({"2026/12/16 11:16:55 ERROR : Bisync aborted. Must run --resync to recover.", "later"}).exit(2),
       "Must run --resync to recover (empty prior listing)"},
      {"the other resync hint", FakePass().err({"empty prior Path1 listing"}).exit(7),
       "Must run --resync to recover (empty prior listing)"},
      {"a hint on standard output is no hint", FakePass().out({"Must run --resync"}).exit(1),
       "sync engine exited with exit status: 1: no error detail captured"},
  };
  for (const auto& c : cases) {
    // by_default makes each later pass of the fake behave as c.pass, so every case runs one pass
    // against it.
    tool.by_default(c.pass);
    const auto result = run_one_pass(local(), kSubpath, false, ToolSupport{});
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

// Exit status 0 outweighs a resync hint and error lines on standard error: the pass succeeds.
// Neither line is a per-file line, so no activity comes back.
TEST_F(PassTest, ExitZeroIsSuccessWhateverWasSaid) {
  tool.by_default(FakePass().err({"Must run --resync to recover", "ERROR : something"}).exit(0));
  const auto result = run_one_pass(local(), kSubpath, false, ToolSupport{});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->empty());
}

TEST_F(PassTest, ActivityFromStandardOutputAndFromTheToolsLogLines) {
  // "nothing here" yields no activity. The unprefixed "b.txt: Copied (new)" on standard error
  // yields none either, because standard-error lines are summarised only after a log prefix has
  // been stripped.
  tool.by_default(FakePass()
                      .out({"docs/a.txt: Copied (new)", "nothing here", "x.txt : Deleted"})
                      .err({"2026/12/16 11:16:54 INFO  : f1.txt: Copied (replaced existing)",
                            "2026/12/16 11:16:54 NOTICE: - WARNING  New or changed in both paths        - f3.txt",
                            "b.txt: Copied (new)", "2026/12/16 11:16:54 INFO  : gone.txt: Deleted"}));
  const auto result = run_one_pass(local(), kSubpath, false, ToolSupport{});
  ASSERT_TRUE(result.ok()) << result.error();
  // Standard-output lines are summarised whole; standard-error lines only as the tool's log lines.
  const Lines out_part{"Added: docs/a.txt", "Removed: x.txt"};
  const Lines err_part{"Updated: f1.txt", "Resolved a conflicting edit \u2014 kept both copies", "Removed: gone.txt"};
  // The two streams are read side by side: each keeps its own order.
  Lines from_out, from_err;
  // The result is split by stream so that each part's order can be checked without fixing how the
  // two streams interleave.
  for (const auto& t : *result) {
    (std::find(out_part.begin(), out_part.end(), t) != out_part.end() ? from_out : from_err).push_back(t);
  }
  EXPECT_EQ(from_out, out_part);
  EXPECT_EQ(from_err, err_part);

  const auto log = log_texts();
  const Lines expected_out{"docs/a.txt: Copied (new)", "nothing here", "x.txt : Deleted"};
  Lines log_out, log_err;
  // Each raw line also goes to the log, including lines that yield no activity; standard-error
  // lines are marked with a "[stderr] " prefix.
  for (const auto& t : log) (t.rfind("[stderr] ", 0) == 0 ? log_err : log_out).push_back(t);
  EXPECT_EQ(log_out, expected_out);
  EXPECT_EQ(log_err,
            (Lines{"[stderr] 2026/12/16 11:16:54 INFO  : f1.txt: Copied (replaced existing)",
                   "[stderr] 2026/12/16 11:16:54 NOTICE: - WARNING  New or changed in both paths        - f3.txt",
                   "[stderr] b.txt: Copied (new)", "[stderr] 2026/12/16 11:16:54 INFO  : gone.txt: Deleted"}));
}

// The script prints bytes that are not valid UTF-8 on both streams. Each such byte becomes U+FFFD
// in the activity and log texts, and the line is kept.
TEST_F(PassTest, IllFormedOutputIsKeptWithReplacementCharacters) {
  tool.by_default(
      "printf 'caf\\351.txt: Copied (new)\\n'\n"
      "printf '2026/12/16 11:16:55 ERROR : \\377 Must run --resync to recover\\n' >&2\n"
      "exit 0\n");
  const auto result = run_one_pass(local(), kSubpath, false, ToolSupport{});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, Lines{"Added: caf\uFFFD.txt"});
  // The two streams are read side by side, so their entries may come in either order.
  EXPECT_THAT(log_texts(), ::testing::UnorderedElementsAre(
                               "caf\uFFFD.txt: Copied (new)",
                               "[stderr] 2026/12/16 11:16:55 ERROR : \uFFFD Must run --resync to recover"));

  // The hint in such a line is not lost either.
  tool.by_default("printf '\\377 Must run --resync\\n' >&2; exit 2\n");
  EXPECT_EQ(run_one_pass(local(), kSubpath, false, ToolSupport{}).error(),
            "Must run --resync to recover (empty prior listing)");
}

// A regular file stands where a parent folder would be. Making the local folder fails with the OS
// error text (ENOTDIR, 20), and the pass stops before any bisync call.
TEST_F(PassTest, LocalFolderThatCannotBeMade) {
  testing_support::write_file(home.home() / "file", "x");
  EXPECT_EQ(run_one_pass((home.home() / "file" / "Sync").string(), "sub", false, ToolSupport{}).error(),
            "Not a directory (os error 20)");
  EXPECT_TRUE(tool.bisync_calls().empty());
}

TEST_F(PassTest, ToolMissingFromTheSearchPath) {
  // PATH names only an empty folder, so rclone_binary falls back to the bare name and probing
  // finds no tool. Starting the pass then fails with ENOENT's text.
  testing_support::TempDir empty;
  testing_support::EnvGuard path("PATH", empty.path().string());
  EXPECT_EQ(rclone_binary(), "rclone");
  EXPECT_EQ(probe_tool(), std::nullopt);
  EXPECT_EQ(run_one_pass(local(), kSubpath, false).error(),
            "couldn't start sync engine: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace rclone_manager
