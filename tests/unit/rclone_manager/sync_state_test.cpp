/*
 * Checks the JSON form of SyncState and the state that RcloneManager keeps. It covers a new
 * engine's first record, how texts and times are written, the lowercase status names, and
 * update_state announcing every call to its callback after the lock is released.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "rclone_manager/rclone_manager.h"
#include "rclone_manager/sync_state.h"

namespace rclone_manager {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Compact JSON, so the expected strings have no white space between tokens.
std::string text_of(const SyncState& s) { return json::compact(to_json(s)); }

TEST(SyncStateJson, NewEngineReportsTheInitialRecord) {
  RcloneManager engine("/tmp/x", "");
  EXPECT_EQ(text_of(engine.snapshot()),
            R"({"status":"offline","last_message":"Not connected","last_sync_at":null,"recent_activity":[]})");
  // Texts are kept as given, an empty sub-path included.
  EXPECT_EQ(engine.remote_subpath(), "");
  EXPECT_FALSE(engine.is_paused());
  EXPECT_FALSE(engine.is_running());
}

TEST(SyncStateJson, MessagesAreUtf8AndTimesAreWholeMilliseconds) {
  SyncState s;
  s.status = SyncStatus::offline;
  s.last_message = "Offline \u2014 will retry";
  s.last_sync_at = system_clock::time_point(milliseconds(1500));
  s.recent_activity = {"Added: b.txt", "Removed: \"a\".txt"};
  EXPECT_EQ(text_of(s),
            "{\"status\":\"offline\",\"last_message\":\"Offline \xE2\x80\x94 will retry\","
            "\"last_sync_at\":1500,\"recent_activity\":[\"Added: b.txt\",\"Removed: \\\"a\\\".txt\"]}");

  // Times are written as whole milliseconds since the epoch, truncated. For example, 900 µs gives
  // 0 and 1999 µs gives 1, and a time before the epoch gives 0 rather than a negative number.
  const struct {
    system_clock::duration since_epoch;
    const char* json;
  } times[] = {
      {std::chrono::microseconds(900), "0"},
      {std::chrono::microseconds(1999), "1"},
      {-std::chrono::seconds(5), "0"},
      {milliseconds(1'765'000'000'123), "1765000000123"},
  };
  for (const auto& t : times) {
    s.last_sync_at = system_clock::time_point(t.since_epoch);
    EXPECT_EQ(to_json(s)["last_sync_at"].dump(), t.json) << t.since_epoch.count();
  }
}

TEST(SyncStateJson, EveryStatusHasItsLowercaseName) {
  const std::pair<SyncStatus, const char*> names[] = {
      {SyncStatus::offline, "offline"}, {SyncStatus::connecting, "connecting"}, {SyncStatus::syncing, "syncing"},
      {SyncStatus::synced, "synced"},   {SyncStatus::paused, "paused"},         {SyncStatus::error, "error"},
  };
  for (const auto& [status, name] : names) {
    SyncState s;
    s.status = status;
    EXPECT_EQ(to_json(s)["status"], name);
  }
}

// update_state announces even a repeat of the current status and message, so both identical calls
// reach the callback.
TEST(UpdateState, EmitsEveryCallEvenWhenNothingChanged) {
  RcloneManager engine("/tmp/x", "sub");
  std::vector<SyncState> seen;
  const OnChange record = [&](const SyncState& s) {
    // The lock is free again when the change is announced (taking it here would never return otherwise).
    EXPECT_EQ(engine.snapshot(), s);
    seen.push_back(s);
  };
  engine.update_state(SyncStatus::paused, "Sync paused", record);
  engine.update_state(SyncStatus::paused, "Sync paused", record);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0].status, SyncStatus::paused);
  EXPECT_EQ(seen[0].last_message, "Sync paused");
  EXPECT_EQ(engine.snapshot(), seen[1]);
}

}  // namespace
}  // namespace rclone_manager
