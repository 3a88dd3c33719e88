// No call waits on another: a picker left open holds only its own call, and many calls at once are each
// answered exactly once.

#include <thread>

#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "rclone_manager/rclone_manager.h"
#include "support/shell_double.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReplyLog;
using testing_support::ShellDouble;

// Fixture whose context() builds a new CommandContext on each call, but every context in a test
// shares the same ShellDouble handle and the one AppState, so all dispatched calls see the same
// slot and user.
class Concurrency : public ::testing::Test {
 protected:
  commands::CommandContext context() { return {shell.handle(), state}; }

  testing_support::ScopedHome home;
  ShellDouble shell;
  std::shared_ptr<commands::AppState> state = std::make_shared<commands::AppState>();
};

TEST_F(Concurrency, AnOpenPickerStarvesNoOtherCall) {
  // In hold mode the double keeps each picker request open until answer_held is called.
  shell.set_pick(ShellDouble::Pick::hold);
  ReplyLog picks;
  ASSERT_TRUE(commands::dispatch_command(context(), "pick_sync_folder", json::Value::object(), picks.reply_to(0)));
  ASSERT_TRUE(commands::dispatch_command(context(), "pick_sync_folder", json::Value::object(), picks.reply_to(1)));
  // Waits until both picker calls are parked in the double, so the status calls below really run
  // while two pickers are open.
  ASSERT_TRUE(shell.wait_for_held(2));

  ReplyLog statuses;
  for (std::size_t i = 0; i < 100; ++i) {
    ASSERT_TRUE(commands::dispatch_command(context(), "get_sync_status", json::Value::object(), statuses.reply_to(i)));
  }
  // All 100 status replies must arrive while both pickers are still unanswered; a picker that tied
  // up the shared path would make this wait fail.
  ASSERT_TRUE(statuses.wait_for_total(100));
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(statuses.outcome(i).value()["status"], "offline");
  // Checked after the statuses so it shows that no picker replied early.
  EXPECT_EQ(picks.total(), 0u);

  // One answer_held releases both held pickers, and each gets the same path.
  shell.answer_held(commands::PickedItem{commands::PickedItem::Kind::path, "/picked"});
  ASSERT_TRUE(picks.wait_for_total(2));
  EXPECT_EQ(picks.outcome(0).value(), "/picked");
  EXPECT_EQ(picks.outcome(1).value(), "/picked");
}

TEST_F(Concurrency, ThousandMixedCallsAreEachAnsweredOnce) {
  // An engine in the slot that never runs a pass: pause, resume and status work on its flags and record
  // while other calls read them.
  auto engine = std::make_shared<rclone_manager::RcloneManager>((home.home() / "sync").string(), "SUB");
  // The engine is placed in the slot without start(), so no task of its own changes its state
  // during the test.
  state->manager_slot->manager = engine;

  struct Kind {
    const char* name;
    json::Value args;
    bool handled;
    bool fails;
  };
  // Eight kinds: the last two are near-miss names (trailing blank, capital letter) that dispatch
  // must decline, and choose_sync_folder with a null path and start_sync without `webdavUser` are
  // handled but fail on their arguments.
  const Kind kinds[] = {
      {"get_settings", json::Value::object(), true, false},
      {"get_sync_status", json::Value::object(), true, false},
      {"pause_sync", json::Value::object(), true, false},
      {"resume_sync", json::Value::object(), true, false},
      {"choose_sync_folder", {{"path", nullptr}}, true, true},
      {"start_sync", {{"webdav_user", "u"}}, true, true},
      {"get_sync_status ", json::Value::object(), false, false},
      {"Pause_sync", json::Value::object(), false, false},
  };
  // 1000 calls over 8 kinds gives 125 of each, so 6 handled kinds make 750 expected replies.
  constexpr std::size_t calls = 1000;
  ReplyLog log;
  // Several shell threads dispatch at once, so the dispatcher itself is exercised concurrently too.
  std::vector<std::thread> callers;
  std::atomic<std::size_t> handled{0};
  std::atomic<bool> mismatch{false};
  for (std::size_t t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      // Thread t takes indices t, t+4, t+8…, so the four threads cover 0..999 with no overlap (250
      // each), and each index is its own reply slot.
      for (std::size_t i = t; i < calls; i += 4) {
        const Kind& k = kinds[i % std::size(kinds)];
        bool h = commands::dispatch_command(context(), k.name, k.args, log.reply_to(i));
        if (h != k.handled) mismatch = true;
        if (h) ++handled;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_FALSE(mismatch);
  // Replies can still be arriving after the joins, so the count of handled dispatches is what the
  // log must reach.
  const std::size_t expected = handled;
  ASSERT_TRUE(log.wait_for_total(expected));

  for (std::size_t i = 0; i < calls; ++i) {
    const Kind& k = kinds[i % std::size(kinds)];
    SCOPED_TRACE(std::to_string(i) + " " + k.name);
    // Each handled index got exactly one reply and each declined one got none.
    ASSERT_EQ(log.count(i), k.handled ? 1u : 0u);
    if (!k.handled) continue;
    EXPECT_EQ(log.outcome(i).ok(), !k.fails);
  }
  EXPECT_EQ(log.total(), expected);
  // After all the pause, resume and status calls, the engine's record still equals a default
  // SyncState.
  EXPECT_EQ(engine->snapshot(), rclone_manager::SyncState{});
}

}  // namespace
