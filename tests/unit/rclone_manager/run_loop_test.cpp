/*
 * Drives RcloneManager's loop against the fake tool and checks what it announces, how long it
 * sleeps, and which bisync arguments it uses. run_until runs the loop on the test thread and
 * records each announced state with the fixture's count of sleep steps. A React callback there can
 * pause, resume or stop the engine at an exact point, and waits() turns the recorded counts into
 * the steps slept between announcements. The tests cover when --resync is used and given up, the
 * growing wait after failures, how stderr words choose offline or error, the merging of recent
 * activity, pausing, stopping, starting on a thread of its own, and failed starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "engine_fixture.h"
#include "support/no_new_threads.h"

namespace rclone_manager {
namespace {

using testing_support::FakePass;
using testing_support::FakeRclone;
using Lines = std::vector<std::string>;
using S = SyncStatus;

/// One announced change, with the number of steps the loop had slept by then.
struct Emit {
  SyncState state;
  // The fixture's steps_slept as read when this state was announced.
  std::uint64_t steps;
};
using Emits = std::vector<Emit>;

/// After each change `react` may store into the flags; it returns true to stop the engine.
using React = std::function<bool(const Emits&, RcloneManager&)>;

constexpr std::size_t kEmitGuard = 2000;  // a loop that should have stopped long ago fails instead of hanging

std::size_t count_of(const Emits& emits, S status) {
  return static_cast<std::size_t>(
      std::count_if(emits.begin(), emits.end(), [&](const Emit& e) { return e.state.status == status; }));
}

// Counts every earlier announcement of the status, so stop_at(synced, 2) stops at the second
// success.
React stop_at(S status, std::size_t nth = 1) {
  return [=](const Emits& emits, RcloneManager&) {
    return emits.back().state.status == status && count_of(emits, status) == nth;
  };
}

/// Whether the engine's last handle is let go of within `timeout`: the task has ended.
bool released_within(const std::weak_ptr<RcloneManager>& engine, std::chrono::seconds timeout) {
  // Polls every millisecond until the deadline, since nothing signals when the last handle goes.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!engine.expired()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<S> statuses(const Emits& emits) {
  std::vector<S> out;
  for (const auto& e : emits) out.push_back(e.state.status);
  return out;
}

/// Steps slept between each change and the next.
std::vector<std::uint64_t> waits(const Emits& emits) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = 1; i < emits.size(); ++i) out.push_back(emits[i].steps - emits[i - 1].steps);
  return out;
}

// One entry per bisync run, true when its last argument is --resync; the test relies on the flag
// coming last.
std::vector<bool> resync_flags(const FakeRclone& tool) {
  std::vector<bool> out;
  for (const auto& args : tool.bisync_calls()) out.push_back(args.back() == "--resync");
  return out;
}

// This exit code and message make the loop retry with --resync, as the tests below show.
const FakePass kNeedsResync =
    FakePass().err({"2026/12/16 11:16:55 ERROR : Bisync aborted. Must run --resync to recover."}).exit(2);
// A plain failure whose words the loop reports as a sync error.
const FakePass kFails = FakePass().err({"2026/12/16 11:16:55 ERROR : boom"}).exit(1);

class LoopTest : public EngineTest {
 protected:
  /// Runs the loop on this thread until `react` stops it. `on_change` is called on the loop's thread, so the
  /// flags are stored at exactly the point of the loop that the test names.
  Emits run_until(const std::shared_ptr<RcloneManager>& engine, const React& react) {
    Emits emits;
    // The change is recorded first, so `react` sees it in `emits`. Stopping from inside the
    // callback ends run_loop, and kEmitGuard stops a runaway loop too.
    engine->run_loop([&](const SyncState& s) {
      emits.push_back({s, steps_slept->load()});
      if (react(emits, *engine) || emits.size() >= kEmitGuard) engine->stop();
    });
    EXPECT_LT(emits.size(), kEmitGuard);
    return emits;
  }

  /// The log's own entries, without the tool's lines.
  Lines loop_log() const {
    Lines out;
    for (const auto& t : log_texts())
      if (t.rfind("[stderr] ", 0) != 0) out.push_back(t);
    return out;
  }
};

TEST_F(LoopTest, ResyncOnlyWhenTheToolAsksUntilTheNextSuccess) {
  tool.on_pass(1, kNeedsResync);
  tool.on_pass(2, kFails);
  auto engine = make_engine();
  const auto emits = run_until(engine, stop_at(S::synced, 2));
  // Pass 1 asks for resync. Resync pass 2 fails with "boom" and pass 3 resyncs successfully. Pass
  // 4 is plain again because a success clears the need.
  EXPECT_EQ(resync_flags(tool), (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(statuses(emits), (std::vector<S>{S::syncing, S::connecting, S::syncing, S::error, S::syncing, S::synced,
                                             S::syncing, S::synced}));
  // Each pass is announced as syncing with no sleep before it. After a resync request the loop
  // sleeps 5 steps, after a failure 30, and after a success 15.
  EXPECT_EQ(waits(emits), (std::vector<std::uint64_t>{0, 5, 0, 30, 0, 15, 0}));
  EXPECT_EQ(emits[0].state.last_message, "Syncing...");
  EXPECT_EQ(emits[1].state.last_message, "Setting up your folder\u2026");
  EXPECT_EQ(emits[3].state.last_message, "Sync error \u2014 retrying");
  EXPECT_EQ(emits[5].state.last_message, "Synced");
}

TEST_F(LoopTest, FourResyncFailuresInARow) {
  tool.by_default(kNeedsResync);
  auto engine = make_engine();
  const auto emits = run_until(engine, stop_at(S::connecting, 4));
  EXPECT_EQ(statuses(emits), (std::vector<S>{S::syncing, S::connecting, S::syncing, S::connecting, S::syncing,
                                             S::connecting, S::syncing, S::error, S::syncing, S::connecting}));
  // Three resync requests each wait 5 steps. The fourth one in a row is reported as an error with
  // the 30-step wait, after which the attempt count starts again at 1 while --resync stays on.
  EXPECT_EQ(waits(emits), (std::vector<std::uint64_t>{0, 5, 0, 5, 0, 5, 0, 30, 0}));
  EXPECT_EQ(resync_flags(tool), (std::vector<bool>{false, true, true, true, true}));
  EXPECT_EQ(loop_log(), (Lines{
                            "bisync needs --resync (attempt 1/3) \u2014 retrying after a short pause",
                            "bisync needs --resync (attempt 2/3) \u2014 retrying after a short pause",
                            "bisync needs --resync (attempt 3/3) \u2014 retrying after a short pause",
                            "bisync pass failed: Must run --resync to recover (empty prior listing)",
                            "bisync needs --resync (attempt 1/3) \u2014 retrying after a short pause",
                        }));
}

TEST_F(LoopTest, WaitGrowsWithFailuresInARowAndResetsOnSuccess) {
  tool.by_default(kFails);
  tool.on_pass(9, FakePass());
  auto engine = make_engine();
  const auto emits = run_until(engine, stop_at(S::syncing, 10));
  std::vector<std::uint64_t> after_outcome;
  const auto w = waits(emits);
  // Odd indices are the waits after an outcome; even ones are the 0 steps before a pass is
  // announced.
  for (std::size_t i = 1; i < w.size(); i += 2) after_outcome.push_back(w[i]);
  // The nth failure in a row waits min(15·(n+1), 120) steps. For example the seventh gives 120 and
  // the eighth, at 135, is held to 120; pass 9 succeeds and waits 15.
  EXPECT_EQ(after_outcome, (std::vector<std::uint64_t>{30, 45, 60, 75, 90, 105, 120, 120, 15}));
  EXPECT_EQ(resync_flags(tool), std::vector<bool>(10, false));
}

// Only the lower-case phrases "failed to connect", "timed out" and "network is unreachable" mean
// offline. "Connection refused" and the capitalised variants are plain errors.
TEST_F(LoopTest, FailuresAreClassifiedByCaseSensitiveWords) {
  const struct {
    const char* line;
    S status;
    const char* message;
  } cases[] = {
      {"dial tcp 127.0.0.1:9: Connection refused", S::error, "Sync error \u2014 retrying"},
      {"failed to connect to server", S::offline, "Offline \u2014 will retry"},
      {"read tcp: i/o timed out", S::offline, "Offline \u2014 will retry"},
      {"network is unreachable", S::offline, "Offline \u2014 will retry"},
      {"Network is unreachable", S::error, "Sync error \u2014 retrying"},
      {"Timed Out", S::error, "Sync error \u2014 retrying"},
  };
  for (const auto& c : cases) {
    tool.by_default(FakePass().err({c.line}).exit(1));
    // Stops at the first outcome, leaving exactly two announcements.
    const auto emits =
        run_until(make_engine(), [](const Emits& e, RcloneManager&) { return e.back().state.status != S::syncing; });
    ASSERT_EQ(emits.size(), 2u) << c.line;
    EXPECT_EQ(emits[1].state.status, c.status) << c.line;
    EXPECT_EQ(emits[1].state.last_message, c.message) << c.line;
    EXPECT_EQ(loop_log().back(), std::string("bisync pass failed: sync engine exited with exit status: 1: ") + c.line);
  }
}

TEST_F(LoopTest, SuccessMergesActivityNewestPassFirst) {
  FakePass thirty;
  for (int i = 0; i < 30; ++i) thirty.out_lines.push_back("f" + std::to_string(i) + ": Copied (new)");
  tool.on_pass(1, thirty);
  tool.on_pass(2, FakePass().out({"no change here"}));
  tool.on_pass(3,
               FakePass().err({"2026/12/16 11:16:54 INFO  : g0: Deleted", "2026/12/16 11:16:54 INFO  : g1: Deleted"}));
  auto engine = make_engine();
  const auto before = std::chrono::system_clock::now();
  const auto emits = run_until(engine, stop_at(S::synced, 3));
  const auto after = std::chrono::system_clock::now();

  // Of 30 copied files only the first 25 are kept, each as "Added: name".
  Lines first25;
  for (int i = 0; i < 25; ++i) first25.push_back("Added: f" + std::to_string(i));
  ASSERT_EQ(statuses(emits), (std::vector<S>{S::syncing, S::synced, S::syncing, S::synced, S::syncing, S::synced}));
  EXPECT_EQ(emits[1].state.recent_activity, first25);
  // A pass without activity still announces success and its time; the list stays as it was.
  EXPECT_EQ(emits[3].state.recent_activity, first25);
  EXPECT_EQ(emits[3].state.last_message, "Synced");
  ASSERT_TRUE(emits[3].state.last_sync_at.has_value());
  EXPECT_GE(*emits[3].state.last_sync_at, *emits[1].state.last_sync_at);
  EXPECT_GE(*emits[1].state.last_sync_at, before);
  EXPECT_LE(*emits[5].state.last_sync_at, after);
  // The newest pass's two removals, read from stderr, go first, and the list stays at 25 entries:
  // 2 + 23.
  Lines third{"Removed: g0", "Removed: g1"};
  third.insert(third.end(), first25.begin(), first25.begin() + 23);
  EXPECT_EQ(emits[5].state.recent_activity, third);
  // snapshot returns the last announced state.
  EXPECT_EQ(engine->snapshot(), emits[5].state);
  EXPECT_EQ(emits[0].state.last_sync_at, std::nullopt);
  EXPECT_EQ(emits[2].state.last_sync_at, emits[1].state.last_sync_at) << "announcing a pass keeps the time";
}

TEST_F(LoopTest, PausingWaitsForThePassAndIsAnnouncedEveryTwoSteps) {
  // A pass that is still at work when the pause comes; it must be allowed to finish.
  tool.on_pass(1, "sleep 0.3\nprintf 'slow.txt: Copied (new)\\n'\nexit 0\n");
  auto engine = make_engine();
  // The pause is asked for while pass 1 runs, and the loop resumes after the third paused
  // announcement.
  const auto emits = run_until(engine, [](const Emits& e, RcloneManager& m) {
    if (e.size() == 1) m.pause();
    if (count_of(e, S::paused) == 3) m.resume();
    return count_of(e, S::synced) == 2;
  });
  ASSERT_EQ(statuses(emits),
            (std::vector<S>{S::syncing, S::synced, S::paused, S::paused, S::paused, S::syncing, S::synced}));
  EXPECT_EQ(emits[1].state.recent_activity, Lines{"Added: slow.txt"});
  EXPECT_EQ(emits[2].state.last_message, "Sync paused");
  EXPECT_EQ(emits[2].state.recent_activity, Lines{"Added: slow.txt"});
  // No sleep between synced and the first paused; each paused announcement follows 2 steps.
  EXPECT_EQ(waits(emits), (std::vector<std::uint64_t>{0, 0, 2, 2, 2, 0}));
  // No pass runs while paused.
  EXPECT_EQ(tool.bisync_calls().size(), 2u);
}

TEST_F(LoopTest, PauseAfterAResyncFailureFollowsTheResyncWait) {
  tool.by_default(kNeedsResync);
  auto engine = make_engine();
  const auto emits = run_until(engine, [](const Emits& e, RcloneManager& m) {
    if (e.size() == 1) m.pause();
    return e.back().state.status == S::paused;
  });
  EXPECT_EQ(statuses(emits), (std::vector<S>{S::syncing, S::connecting, S::paused}));
  // The 5-step resync wait is slept before the pause is announced.
  EXPECT_EQ(waits(emits), (std::vector<std::uint64_t>{0, 5}));
}

TEST_F(LoopTest, ClearingTheRunningFlagEndsTheLoopAtTheNextCheck) {
  const struct {
    const char* name;
    FakePass pass;
    bool start_paused;
    S stop_at;
    std::uint64_t steps_after;
  } cases[] = {
      {"in the wait after a success", FakePass(), false, S::synced, 0},
      {"in the wait after a failure", kFails, false, S::error, 0},
      {"in the resync wait", kNeedsResync, false, S::connecting, 0},
      {"in the paused sleep, which is not cut short", FakePass(), true, S::paused, 2},
  };
  for (const auto& c : cases) {
    tool.by_default(c.pass);
    auto engine = make_engine();
    if (c.start_paused) engine->pause();
    const auto emits = run_until(engine, stop_at(c.stop_at));
    EXPECT_EQ(emits.back().state.status, c.stop_at) << c.name;
    // Steps slept after the last announcement: 0 when the stop cuts a wait short, 2 when the
    // paused sleep runs to its end.
    EXPECT_EQ(steps_slept->load() - emits.back().steps, c.steps_after) << c.name;
    EXPECT_FALSE(engine->is_running()) << c.name;
    // The record keeps its last value.
    EXPECT_EQ(engine->snapshot(), emits.back().state) << c.name;
  }
}

// The task's thread never claims the running flag for itself: a stop stored right after `start` returns
// ends the task however soon its thread gets to run.
TEST_F(LoopTest, StopRightAfterStartEndsTheTask) {
  // Repeated so that different orders of thread start and stop are exercised.
  for (int round = 0; round < 20; ++round) {
    auto engine = make_engine();
    ASSERT_TRUE(engine->start([](const SyncState&) {}).ok());
    EXPECT_TRUE(engine->is_running());
    engine->stop();
    // The task holds a handle to the engine, so expiry of the weak pointer shows the task has
    // ended.
    std::weak_ptr<RcloneManager> weak = engine;
    engine.reset();
    EXPECT_TRUE(released_within(weak, std::chrono::seconds(60))) << "round " << round;
  }
}

TEST_F(LoopTest, AStartThatFailsLeavesTheEngineStopped) {
  // An engine not owned by a shared_ptr cannot be started; start refuses it.
  RcloneManager unshared(local(), kSubpath);
  EXPECT_EQ(unshared.start([](const SyncState&) {}).error(), "the sync engine is not shared");
  EXPECT_FALSE(unshared.is_running());

  auto engine = make_engine();
  util::Status started;
  {
    // While this guard is active, creating a thread fails, which the expected error reports as os
    // error 11.
    testing_support::NoNewThreads no_threads;
    ASSERT_TRUE(no_threads.active());
    started = engine->start([](const SyncState&) {});
  }
  EXPECT_EQ(started.error(), "Resource temporarily unavailable (os error 11)");
  EXPECT_FALSE(engine->is_running());
  // A failed start leaves no task holding a handle.
  EXPECT_EQ(engine.use_count(), 1) << "no task holds the engine";
  EXPECT_TRUE(tool.bisync_calls().empty());
}

TEST_F(LoopTest, MissingToolIsAnErrorAndTheLoopGoesOn) {
  testing_support::TempDir empty;
  // An empty PATH means the tool cannot be found, so every pass fails to start. The loop reports
  // an error and keeps going.
  testing_support::EnvGuard path("PATH", empty.path().string());
  auto engine = make_engine();
  const auto emits = run_until(engine, stop_at(S::error, 2));
  EXPECT_EQ(statuses(emits), (std::vector<S>{S::syncing, S::error, S::syncing, S::error}));
  EXPECT_EQ(emits[1].state.last_message, "Sync error \u2014 retrying");
  EXPECT_EQ(loop_log(),
            Lines(2, "bisync pass failed: couldn't start sync engine: No such file or directory (os error 2)"));
}

TEST_F(LoopTest, OlderBisyncIsAskedOncePerTask) {
  FakeRclone older(FakeRclone::Help::v1_60);
  older.on_pass(1, kNeedsResync);
  const auto emits = run_until(make_engine(), stop_at(S::synced, 2));
  // Pass 1 asks for resync, pass 2 resyncs and pass 3 runs plain; across all three the help was
  // read once.
  ASSERT_EQ(older.bisync_calls().size(), 3u);
  EXPECT_EQ(older.help_calls(), 1);
  for (const auto& args : older.bisync_calls()) {
    EXPECT_EQ(std::count(args.begin(), args.end(), "--conflict-resolve=none"), 0);
    // Every run with the older tool carries the webdav vendor arguments and none uses
    // --conflict-resolve=none.
    EXPECT_NE(std::find(args.begin(), args.end(), "owncloud"), args.end());
  }
  // A new task asks again.
  run_until(make_engine(), stop_at(S::synced));
  EXPECT_EQ(older.help_calls(), 2);
}

// The engine on its own thread, its flags stored from this one as the commands do.
TEST_F(LoopTest, StartRunsTheTaskOnItsOwnThread) {
  auto engine = make_engine();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<S> seen;
  std::thread::id loop_thread;
  ASSERT_TRUE(engine
                  ->start([&](const SyncState& s) {
                    std::lock_guard lock(mutex);
                    seen.push_back(s.status);
                    loop_thread = std::this_thread::get_id();
                    changed.notify_all();
                  })
                  .ok());
  // Waits up to 60 seconds for the status to have been seen at least once.
  const auto wait_for = [&](S status) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60),
                            [&] { return std::find(seen.begin(), seen.end(), status) != seen.end(); });
  };
  EXPECT_TRUE(wait_for(S::synced));
  engine->pause();
  EXPECT_TRUE(engine->is_paused());
  EXPECT_TRUE(wait_for(S::paused));
  engine->stop();
  // The stop makes no announcement, so the record keeps the paused state.
  EXPECT_EQ(engine->snapshot().status, S::paused);
  std::weak_ptr<RcloneManager> weak = engine;
  engine.reset();
  ASSERT_TRUE(released_within(weak, std::chrono::seconds(60)));
  std::lock_guard lock(mutex);
  // The announcements came from a thread other than the test's.
  EXPECT_NE(loop_thread, std::this_thread::get_id());
  EXPECT_EQ(seen.back(), S::paused);
}

}  // namespace
}  // namespace rclone_manager
