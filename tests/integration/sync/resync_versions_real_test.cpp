// Passes that rebuild the tool's listings (the first sync of a folder pair, the recovery after a critical
// error) keep every version, with the real tool against a real WebDAV server on loopback.

#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/sync_commands.h"
#include "sync_test_support.h"

namespace {

using namespace std::chrono_literals;
using sync_test::tree;
using testing::HasSubstr;
using testing::Not;
using testing_support::write_file;

constexpr const char* kUser = "dav-user";
constexpr const char* kPass = "versions-pass";

// "<stem> (server copy YYYY-MM-DD HH-MM)<extension>"
std::regex conflict_of(const std::string& stem, const std::string& extension) {
  return std::regex(stem + R"( \(server copy \d{4}-\d{2}-\d{2} \d{2}-\d{2}\))" + extension);
}

// The names in `files` that have `content`.
std::vector<std::string> named_with(const std::map<std::string, std::string>& files, const std::string& content) {
  std::vector<std::string> names;
  for (const auto& [name, text] : files) {
    if (text == content) names.push_back(name);
  }
  return names;
}

std::string repeat(std::string_view part, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += part;
  return s;
}

// The conflict stamps of this minute and the next, so that a name is taken whichever minute the step runs in.
std::vector<std::string> stamps_now_and_next() {
  std::vector<std::string> stamps;
  for (const std::time_t when : {std::time(nullptr), std::time(nullptr) + 60}) {
    std::tm local{};
    char stamp[32] = "";
    localtime_r(&when, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M", &local);
    stamps.emplace_back(stamp);
  }
  return stamps;
}

class ResyncVersions : public sync_test::RealSyncTest {
 protected:
  ResyncVersions() : RealSyncTest(kUser, kPass) {}

  void SetUp() override {
    RealSyncTest::SetUp();
    if (HasFatalFailure()) return;
    configure();
    std::filesystem::create_directories(remote());
  }

  bool wait_for_log(const std::string& text, std::chrono::seconds timeout = 120s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (sync_log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Both sides hold the same files, and the status is "Synced" after one more pass.
  void expect_converged() {
    EXPECT_EQ(tree(local_), tree(remote()));
    pause_between_passes();
    const size_t from = events_.size();
    const auto synced = resume_and_wait_synced();
    ASSERT_TRUE(synced);
    EXPECT_THAT(statuses_since(from, *synced), testing::ElementsAre("syncing", "synced"));
    EXPECT_EQ(tree(local_), tree(remote()));
  }
};

TEST_F(ResyncVersions, AFirstSyncKeepsTheServersOtherVersionBesideTheLocalOne) {
  write_file(local_ / "report.txt", "local report");
  write_file(remote() / "report.txt", "the server's report, longer");
  // Copied to both sides by hand at other times: equal content makes no copy.
  write_file(local_ / "equal.txt", "same words");
  write_file(remote() / "equal.txt", "same words");
  sync_test::shift_mtime(remote() / "equal.txt", -3600s);
  write_file(remote() / "server-only.txt", "only there");

  ASSERT_TRUE(start_and_wait_synced());
  const auto files = tree(local_);
  EXPECT_EQ(files, tree(remote()));
  ASSERT_EQ(files.size(), 4u) << testing::PrintToString(files);
  EXPECT_EQ(files.at("report.txt"), "local report");
  const auto kept = named_with(files, "the server's report, longer");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(std::regex_match(kept[0], conflict_of("report", "\\.txt"))) << kept[0];
  EXPECT_THAT(named_with(files, "same words"), testing::ElementsAre("equal.txt"));
  EXPECT_EQ(files.at("server-only.txt"), "only there");

  const std::string log = sync_log();
  EXPECT_THAT(log, HasSubstr("kept the server's version of \"report.txt\" as \"" + kept[0] +
                             "\": its content differs from the local file, which keeps the name"));
  EXPECT_THAT(log, HasSubstr("times differ between the two sides: 1 compared, 1 equal"));
}

// A conflict on a name with no room for the tool's own conflict suffix ends the pass in the tool's critical
// error; the recovery that follows keeps the colleague's edit and both versions of the long-named file.
TEST_F(ResyncVersions, TheRecoveryAfterACriticalErrorKeepsEveryVersion) {
  // 250 bytes, with two-byte letters: 5 + 240 + 5.
  const std::string long_stem = "long-" + repeat("\u00e9", 120) + "x";
  const std::string long_name = long_stem + ".txt";
  ASSERT_EQ(long_name.size(), 250u);
  for (int i = 0; i < 10; ++i) write_file(local_ / ("keep" + std::to_string(i) + ".txt"), "kept " + std::to_string(i));
  write_file(local_ / "report.txt", "first version");
  write_file(local_ / long_name, "long, first version");
  ASSERT_TRUE(start_and_wait_synced());
  pause_between_passes();

  write_file(remote() / "report.txt", "the colleague's edit");
  sync_test::shift_mtime(remote() / "report.txt", 10s);
  write_file(local_ / long_name, "long, local edit");
  sync_test::shift_mtime(local_ / long_name, 10s);
  write_file(remote() / long_name, "long, the server's edit");
  sync_test::shift_mtime(remote() / long_name, 20s);

  const size_t from = events_.size();
  const auto synced = resume_and_wait_synced();
  ASSERT_TRUE(synced);
  EXPECT_THAT(statuses_since(from, *synced), testing::ElementsAre("syncing", "connecting", "syncing", "synced"));
  const std::string log = sync_log();
  EXPECT_THAT(log, HasSubstr("Bisync critical error: path1 rename failed"));
  EXPECT_THAT(log, HasSubstr("file name too long"));

  const auto files = tree(local_);
  EXPECT_EQ(files, tree(remote()));
  EXPECT_EQ(files.size(), 14u) << testing::PrintToString(files);
  // The local versions keep the names; the server's are kept beside them.
  EXPECT_EQ(files.at("report.txt"), "first version");
  const auto colleague = named_with(files, "the colleague's edit");
  ASSERT_EQ(colleague.size(), 1u);
  EXPECT_TRUE(std::regex_match(colleague[0], conflict_of("report", "\\.txt"))) << colleague[0];
  EXPECT_EQ(files.at(long_name), "long, local edit");
  const auto server_long = named_with(files, "long, the server's edit");
  ASSERT_EQ(server_long.size(), 1u);
  // The stem is cut to fit 255 bytes, between two letters: "long-" and 107 of them.
  EXPECT_TRUE(std::regex_match(server_long[0], conflict_of("long-" + repeat("\u00e9", 107), "\\.txt"))) << server_long[0];
  EXPECT_LE(server_long[0].size(), 255u);
  EXPECT_THAT(log, HasSubstr("kept the server's version of \"" + long_name + "\" as \"" + server_long[0] + "\""));
}

TEST_F(ResyncVersions, ARecoveryWithEqualFilesOnBothSidesMakesNoCopy) {
  for (int i = 0; i < 200; ++i) write_file(local_ / ("f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
  ASSERT_TRUE(start_and_wait_synced());
  pause_between_passes();
  // Half of them touched on the server: same content, other times.
  for (int i = 0; i < 100; ++i) sync_test::shift_mtime(remote() / ("f" + std::to_string(i) + ".txt"), -3600s);
  // Without its listings the tool asks for a resync: the recovery a critical error leads to.
  std::filesystem::remove_all(home_.home() / ".cache/rclone/bisync");
  std::filesystem::remove(home_.data_dir() / "sync.log");

  const size_t from = events_.size();
  const auto synced = resume_and_wait_synced();
  ASSERT_TRUE(synced);
  EXPECT_THAT(statuses_since(from, *synced), testing::ElementsAre("syncing", "connecting", "syncing", "synced"));
  const auto files = tree(local_);
  EXPECT_EQ(files, tree(remote()));
  EXPECT_EQ(files.size(), 200u);
  const std::string log = sync_log();
  EXPECT_THAT(log, HasSubstr("bisync needs --resync (attempt 1/3)"));
  // This server stamps each upload with its own time, so the files' times may differ for any file; the 100
  // touched ones differ for certain.
  std::smatch compared;
  ASSERT_TRUE(std::regex_search(log, compared, std::regex(R"(times differ between the two sides: (\d+) compared, (\d+) equal)")));
  EXPECT_GE(std::stoi(compared[1]), 100);
  EXPECT_EQ(compared[1], compared[2]);
  EXPECT_THAT(log, Not(HasSubstr("kept the server's version")));
}

// The server goes away while the content of same-size files is compared: the step fails and makes no copy of
// anything, and once the server is back the next pass keeps exactly the versions that differ.
TEST_F(ResyncVersions, AComparisonThatFailsMakesNoCopyAndTheNextPassConverges) {
  // Big enough that the comparison is still reading when the server stops.
  const std::string block(16 << 20, 'x');
  for (int i = 0; i < 30; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    write_file(local_ / name, block + "local" + std::to_string(i % 10));
    write_file(remote() / name, block + (i < 5 ? "other" : "local") + std::to_string(i % 10));
    sync_test::shift_mtime(remote() / name, -3600s);
  }
  sync_test::CommandLineWatcher watcher;
  ASSERT_TRUE(commands::start_sync(events_.handle(), state_, user_, pass_).ok());
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  // The watcher sees every process of the machine: only this test's comparison (of its own folder) counts.
  const auto comparing = [&watcher, this] {
    for (const auto& line : watcher.seen()) {
      if (line.find(" check --download ") != std::string::npos && line.find(local_.string()) != std::string::npos)
        return true;
    }
    return false;
  };
  while (!comparing() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(comparing());
  server_.stop();
  ASSERT_TRUE(wait_for_log("comparing files failed: "));
  EXPECT_THAT(sync_log(), Not(HasSubstr("(server copy")));
  ASSERT_TRUE(server_.start());

  ASSERT_TRUE(events_.wait_for(0, "synced"));
  const std::string log = sync_log();
  const auto files = tree(local_);
  EXPECT_EQ(files.size(), 35u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(named_with(files, block + "other" + std::to_string(i)).size(), 1u) << i;
  }
  EXPECT_THAT(log, HasSubstr("30 compared, 25 equal"));
  expect_converged();
}

// A name that is not UTF-8 cannot be asked for on the server by itself, so its version is kept on this
// computer; the other file is kept as usual and the folder syncs.
TEST_F(ResyncVersions, ANameThatIsNotUtf8KeepsBothVersionsAndTheFolderSyncs) {
  const std::string bad = "bad\xff.txt";
  write_file(local_ / bad, "local bad");
  write_file(remote() / bad, "the server's bad, longer");
  write_file(local_ / "plain.txt", "local plain");
  write_file(remote() / "plain.txt", "the server's plain, longer");

  ASSERT_TRUE(start_and_wait_synced());
  const auto files = tree(local_);
  ASSERT_EQ(files.size(), 4u) << testing::PrintToString(files);
  EXPECT_EQ(files.at(bad), "local bad");
  EXPECT_EQ(files.at("plain.txt"), "local plain");
  const auto bad_kept = named_with(files, "the server's bad, longer");
  ASSERT_EQ(bad_kept.size(), 1u);
  EXPECT_TRUE(std::regex_match(bad_kept[0], conflict_of("bad\uFFFD", "\\.txt"))) << bad_kept[0];
  EXPECT_EQ(named_with(files, "the server's plain, longer").size(), 1u);
  EXPECT_THAT(sync_log(), HasSubstr("\" on this computer, as it could not be moved on the server"));
  expect_converged();
}

// A folder holds the conflict name: of "a.txt" on the server, of "b.txt" on this computer.
TEST_F(ResyncVersions, AFolderOnEitherSideHoldingTheConflictNameIsLeftAlone) {
  write_file(local_ / "a.txt", "local a");
  write_file(remote() / "a.txt", "the server's a, longer");
  write_file(local_ / "b.txt", "local b");
  write_file(remote() / "b.txt", "the server's b, longer");
  // Read once: the sync may end in a later minute than the one these folders were made in.
  const auto stamps = stamps_now_and_next();
  for (const auto& stamp : stamps) {
    write_file(remote() / ("a (server copy " + stamp + ").txt") / "inside.txt", "in a folder " + stamp);
    write_file(local_ / ("b (server copy " + stamp + ").txt") / "inside.txt", "in b folder " + stamp);
  }

  ASSERT_TRUE(start_and_wait_synced());
  const auto files = tree(local_);
  EXPECT_EQ(files.size(), 8u) << testing::PrintToString(files);
  EXPECT_EQ(files.at("a.txt"), "local a");
  EXPECT_EQ(files.at("b.txt"), "local b");
  for (const auto& stamp : stamps) {
    EXPECT_EQ(files.at("a (server copy " + stamp + ").txt/inside.txt"), "in a folder " + stamp);
    EXPECT_EQ(files.at("b (server copy " + stamp + ").txt/inside.txt"), "in b folder " + stamp);
  }
  for (const char* server_words : {"the server's a, longer", "the server's b, longer"}) {
    const auto kept = named_with(files, server_words);
    ASSERT_EQ(kept.size(), 1u) << server_words;
    EXPECT_THAT(kept[0], testing::MatchesRegex(".*\\(server copy [0-9 -]+ 2\\)\\.txt")) << kept[0];
  }
  expect_converged();
}

// "naïve-b.txt" spelt with the letter as two characters here and as one on the server is one file to the
// tool: the server's other version is kept and the folder converges on one spelling; equal content spelt two
// ways becomes one file.
TEST_F(ResyncVersions, TwoSpellingsOfOneNameAreOneFile) {
  const std::string decomposed = "nai\u0308ve-b.txt", composed = "na\u00efve-b.txt";
  write_file(local_ / decomposed, "local version");
  write_file(remote() / composed, "the server's version, longer");
  const std::string decomposed_equal = "cafe\u0301.txt", composed_equal = "caf\u00e9.txt";
  write_file(local_ / decomposed_equal, "same words");
  write_file(remote() / composed_equal, "same words");
  sync_test::shift_mtime(remote() / composed_equal, -3600s);

  ASSERT_TRUE(start_and_wait_synced());
  const auto files = tree(local_);
  ASSERT_EQ(files.size(), 3u) << testing::PrintToString(files);
  EXPECT_EQ(files.at(decomposed), "local version");
  EXPECT_EQ(files.at(decomposed_equal), "same words");
  const auto kept = named_with(files, "the server's version, longer");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(std::regex_match(kept[0], conflict_of("na\u00efve-b", "\\.txt"))) << kept[0];
  expect_converged();
}

// A file here where the server holds a folder of that name: the pass can sync neither, and the status says
// which name it is.
TEST_F(ResyncVersions, AFileAgainstAFolderIsNamedInTheStatus) {
  write_file(local_ / "docs", "a file here");
  write_file(remote() / "docs" / "inside.txt", "a folder there");

  ASSERT_TRUE(commands::start_sync(events_.handle(), state_, user_, pass_).ok());
  ASSERT_TRUE(events_.wait_for(0, "error", "Sync error \u2014 \"docs\" is a file on one side and a folder on the other"));
  EXPECT_EQ(testing_support::read_file(local_ / "docs"), "a file here");
  EXPECT_EQ(testing_support::read_file(remote() / "docs" / "inside.txt"), "a folder there");
}

}  // namespace
