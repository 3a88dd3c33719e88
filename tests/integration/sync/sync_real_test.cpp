// The sync commands driving the real tool against a real WebDAV server on loopback, with a short engine step.

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/sync_commands.h"
#include "sync_test_support.h"

namespace {

using namespace std::chrono_literals;
using sync_test::tree;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::read_file;
using testing_support::write_file;

constexpr const char* kUser = "dav-user";
// Blanks and a non-ASCII letter: the password must survive the trip through the tool's standard input.
constexpr const char* kPass = "Plain pa55 wörd-7f3c";

// One home, one server, one configured folder; the deployment points at the server.
class SyncReal : public sync_test::RealSyncTest {
 protected:
  SyncReal() : RealSyncTest(kUser, kPass) {}

  void SetUp() override {
    RealSyncTest::SetUp();
    if (HasFatalFailure()) return;
    configure();
    // The file server keeps a folder for the sub-path; the tool does not make a missing one.
    std::filesystem::create_directories(remote());
  }

  // A folder pair after its first sync: ten files that stay as they are, so a pass never finds all files
  // changed (which the tool refuses as a safety measure).
  void seed_unchanged_files() {
    for (int i = 0; i < 10; ++i) {
      write_file(local_ / ("keep" + std::to_string(i) + ".txt"), "unchanged " + std::to_string(i));
    }
  }

  std::vector<std::string> activity() { return commands::get_sync_status(state_).recent_activity; }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST_F(SyncReal, FirstSyncSetsUpTheFolderThenChangesFlowBothWays) {
  sync_test::CommandLineWatcher watcher;
  seed_unchanged_files();
  write_file(local_ / "local-only.txt", "made here");
  write_file(remote() / "server-only.txt", "made there");

  // "rclone.conf": six lines, owner-only, the password obscured by the tool and recoverable by it.
  auto first = start_and_wait_synced();
  ASSERT_TRUE(first);
  const auto conf_path = home_.data_dir() / "rclone.conf";
  const auto conf = lines_of(read_file(conf_path));
  ASSERT_EQ(conf.size(), 6u) << read_file(conf_path);
  EXPECT_EQ(read_file(conf_path).back(), '\n');
  EXPECT_EQ(conf[0], "[korrin_cloud]");
  EXPECT_EQ(conf[1], "type = webdav");
  EXPECT_EQ(conf[2], "url = " + server_.base_url() + "/dav");
  EXPECT_EQ(conf[3], "vendor = other");
  EXPECT_EQ(conf[4], std::string("user = ") + kUser);
  ASSERT_THAT(conf[5], testing::StartsWith("pass = "));
  const std::string obscured = conf[5].substr(7);
  EXPECT_THAT(obscured, Not(HasSubstr(kPass)));
  EXPECT_EQ(sync_test::run_rclone({"reveal", "--", obscured}).output, std::string(kPass) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(conf_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A pair never synced before: the plain pass asks for a resync, the engine sets the folder up with one.
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& e : events_.since(0)) {
    if (seen.size() > *first) break;
    seen.emplace_back(e.status, e.last_message);
  }
  EXPECT_THAT(seen, testing::ElementsAre(testing::Pair("syncing", "Syncing..."),
                                         testing::Pair("connecting", "Setting up your folder…"),
                                         testing::Pair("syncing", "Syncing..."), testing::Pair("synced", "Synced")));
  EXPECT_THAT(sync_log(),
              HasSubstr("bisync needs --resync (attempt 1/3) — retrying after a short pause"));
  EXPECT_EQ(tree(local_), tree(remote()));
  EXPECT_THAT(tree(local_), Contains(testing::Pair("server-only.txt", "made there")));
  EXPECT_THAT(activity(), testing::IsSupersetOf({"Added: server-only.txt", "Added: local-only.txt"}));

  // Between two passes: a file made on each side, one deleted locally, one edited on both sides.
  pause_between_passes();
  write_file(local_ / "from-local.txt", "new here");
  write_file(remote() / "from-server.txt", "new there");
  std::filesystem::remove(local_ / "local-only.txt");
  write_file(local_ / "server-only.txt", "local edit");
  sync_test::shift_mtime(local_ / "server-only.txt", 10s);
  write_file(remote() / "server-only.txt", "server edit, longer");
  sync_test::shift_mtime(remote() / "server-only.txt", 20s);
  ASSERT_TRUE(resume_and_wait_synced());

  const auto files = tree(local_);
  EXPECT_EQ(files, tree(remote()));
  EXPECT_THAT(files, Contains(testing::Pair("from-local.txt", "new here")));
  EXPECT_THAT(files, Contains(testing::Pair("from-server.txt", "new there")));
  EXPECT_EQ(files.count("local-only.txt"), 0u);
  // Both versions of the conflicting edit are kept, on both sides.
  EXPECT_THAT(files, Contains(testing::Pair("server-only.txt..path1", "local edit")));
  EXPECT_THAT(files, Contains(testing::Pair("server-only.txt..path2", "server edit, longer")));
  EXPECT_THAT(activity(), testing::IsSupersetOf({"Added: from-local.txt", "Added: from-server.txt",
                                                  "Removed: local-only.txt"}));

  // Neither "obscure" nor any pass had the plain password on its command line; passes ran both with and
  // without "--resync" (distinct command lines).
  size_t resync_passes = 0, passes = 0;
  for (const auto& line : watcher.seen()) {
    EXPECT_THAT(line, Not(HasSubstr(kPass)));
    // Other tests run beside this one: only this test's passes name its folder.
    if (line.find(" bisync " + local_.string() + " ") != std::string::npos) {
      ++passes;
      if (line.find("--resync") != std::string::npos) ++resync_passes;
    }
  }
  EXPECT_GE(passes, 2u);
  EXPECT_EQ(resync_passes, 1u);
  // Nor is it in any file the program keeps.
  for (const auto& [name, content] : tree(home_.data_dir())) EXPECT_THAT(content, Not(HasSubstr(kPass))) << name;
}

TEST_F(SyncReal, ARestartKeepsServerEditsAndDeletionsMadeWhileStopped) {
  seed_unchanged_files();
  write_file(local_ / "edited.txt", "old text");
  write_file(local_ / "deleted.txt", "doomed");
  ASSERT_TRUE(start_and_wait_synced());
  ASSERT_TRUE(sync_test::stop_engine(state_));

  write_file(remote() / "edited.txt", "edited on the server");
  sync_test::shift_mtime(remote() / "edited.txt", 10s);
  std::filesystem::remove(remote() / "deleted.txt");

  // The new task's first pass is a plain one: a resync would copy the stale local files back up.
  const size_t from = events_.size();
  ASSERT_TRUE(start_and_wait_synced());
  std::vector<std::string> statuses;
  for (const auto& e : events_.since(from)) {
    statuses.push_back(e.status);
    if (e.status == "synced") break;
  }
  EXPECT_THAT(statuses, testing::ElementsAre("syncing", "synced"));

  const auto files = tree(local_);
  EXPECT_EQ(files, tree(remote()));
  EXPECT_THAT(files, Contains(testing::Pair("edited.txt", "edited on the server")));
  EXPECT_EQ(files.count("deleted.txt"), 0u);
  EXPECT_EQ(files.size(), 11u);
  EXPECT_THAT(activity(), testing::Contains("Removed: deleted.txt"));
}

TEST_F(SyncReal, ServerDownGivesOfflineAndItsReturnBringsBothSidesTogether) {
  seed_unchanged_files();
  ASSERT_TRUE(start_and_wait_synced());

  pause_between_passes();
  server_.stop();
  write_file(local_ / "made-while-offline.txt", "waiting");
  size_t from = events_.size();
  ASSERT_TRUE(commands::resume_sync(state_).ok());
  auto offline = events_.wait_for(from, "offline");
  ASSERT_TRUE(offline);

  // The payload exactly as the page gets it, the dash as UTF-8.
  const auto record = commands::get_sync_status(state_);
  ASSERT_TRUE(record.last_sync_at);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(record.last_sync_at->time_since_epoch()).count();
  std::string expected = "{\"status\":\"offline\",\"last_message\":\"Offline \xE2\x80\x94 will retry\","
                         "\"last_sync_at\":" + std::to_string(ms) + ",\"recent_activity\":[";
  for (size_t i = 0; i < record.recent_activity.size(); ++i) {
    expected += (i ? ",\"" : "\"") + record.recent_activity[i] + "\"";
  }
  expected += "]}";
  EXPECT_EQ(events_.since(*offline).front().payload, expected);
  EXPECT_THAT(sync_log(), HasSubstr("bisync pass failed: "));

  from = events_.size();
  ASSERT_TRUE(server_.start());
  ASSERT_TRUE(events_.wait_for(from, "synced", "Synced"));
  EXPECT_EQ(tree(local_), tree(remote()));
  EXPECT_THAT(tree(remote()), Contains(testing::Pair("made-while-offline.txt", "waiting")));
}

TEST_F(SyncReal, ASecondStartSyncStopsTheEngineItReplaces) {
  seed_unchanged_files();
  ASSERT_TRUE(start_and_wait_synced());
  pause_between_passes();
  std::weak_ptr<rclone_manager::RcloneManager> first_weak = sync_test::engine_in(state_);
  // Held until the end, so that the old engine's flags can still be looked at.
  auto first = first_weak.lock();

  // The new engine starts unpaused, the old one stops at its next check and its task lets go of it.
  ASSERT_TRUE(start_and_wait_synced());
  const auto second = sync_test::engine_in(state_);
  ASSERT_TRUE(second);
  EXPECT_FALSE(first->is_running());
  EXPECT_TRUE(second->is_running());

  // From now on the commands reach only the new engine.
  ASSERT_TRUE(commands::resume_sync(state_).ok());
  EXPECT_FALSE(second->is_paused());
  EXPECT_TRUE(first->is_paused());
  pause_between_passes();
  EXPECT_TRUE(second->is_paused());
  EXPECT_EQ(commands::get_sync_status(state_), second->snapshot());
  ASSERT_TRUE(commands::resume_sync(state_).ok());
  EXPECT_FALSE(second->is_paused());
  EXPECT_TRUE(first->is_paused());
  first.reset();
  EXPECT_TRUE(sync_test::wait_until_released(first_weak));
}

}  // namespace
