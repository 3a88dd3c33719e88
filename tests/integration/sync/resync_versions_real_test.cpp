// Passes that rebuild the tool's listings (the first sync of a folder pair, the recovery after a critical
// error) keep every version, with the real tool against a real WebDAV server on loopback.

#include <chrono>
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

class ResyncVersions : public sync_test::RealSyncTest {
 protected:
  ResyncVersions() : RealSyncTest(kUser, kPass) {}

  void SetUp() override {
    RealSyncTest::SetUp();
    if (HasFatalFailure()) return;
    configure();
    std::filesystem::create_directories(remote());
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

}  // namespace
