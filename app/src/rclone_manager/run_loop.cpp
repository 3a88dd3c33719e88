#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

#include "rclone_manager/rclone_manager.h"

namespace rclone_manager {

namespace {

constexpr std::uint32_t kPausedSleepSteps = 2;
constexpr std::uint32_t kResyncRetries = 3;
constexpr std::uint32_t kResyncWaitSteps = 5;
constexpr std::uint32_t kWaitBaseSteps = 15;
constexpr std::uint32_t kWaitStepsPerFailure = 15;
constexpr std::uint32_t kWaitMaxExtraSteps = 105;
constexpr std::size_t kRecentActivity = 25;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

bool is_resync_type(const std::string& error) {
  return contains(error, "Must run --resync") || contains(error, "empty prior");
}

bool is_offline_type(const std::string& error) {
  return contains(error, "connect") || contains(error, "network") || contains(error, "timed out");
}

std::uint32_t wait_steps(std::uint32_t consecutive_failures) {
  // Capped before multiplying, so that a counter that has run for years cannot overflow the product.
  const std::uint32_t failures = std::min(consecutive_failures, kWaitMaxExtraSteps / kWaitStepsPerFailure);
  return kWaitBaseSteps + std::min(kWaitStepsPerFailure * failures, kWaitMaxExtraSteps);
}

}  // namespace

void RcloneManager::run_loop(const std::shared_ptr<RcloneManager>& engine, const OnChange& on_change) {
  engine->running_flag->store(true);
  run_passes(engine, on_change);
}

void RcloneManager::run_passes(const std::shared_ptr<RcloneManager>& engine, const OnChange& on_change) {
  RcloneManager& e = *engine;
  const auto sleep_step = [&e] {
    std::this_thread::sleep_for(e.step);
    e.steps_slept.fetch_add(1);
  };
  const auto running = [&e] { return e.running_flag->load(); };
  const auto paused = [&e] { return e.paused_flag->load(); };

  // A task starts without --resync: it rewrites the server from the local side, so it is asked for only when
  // the tool says its listings are missing or unusable (the resync retry below).
  bool resync_next = false;
  std::uint32_t consecutive_failures = 0;
  std::uint32_t resync_attempts = 0;
  // Asked once per task; a tool that could not be run is asked again before the next pass.
  std::optional<ToolSupport> tool;

  for (;;) {
    if (!running()) return;
    if (paused()) {
      e.update_state(SyncStatus::paused, "Sync paused", on_change);
      for (std::uint32_t i = 0; i < kPausedSleepSteps; ++i) sleep_step();
      continue;
    }

    e.update_state(SyncStatus::syncing, "Syncing...", on_change);
    if (!tool) tool = probe_tool();
    auto result = e.run_one_pass(resync_next, tool.value_or(ToolSupport{}));

    if (result.ok()) {
      resync_next = false;
      consecutive_failures = 0;
      resync_attempts = 0;
      SyncState copy;
      {
        std::lock_guard lock(e.sync_state->mutex);
        SyncState& s = e.sync_state->state;
        s.status = SyncStatus::synced;
        s.last_message = "Synced";
        s.last_sync_at = std::chrono::system_clock::now();
        auto& activity = result.value();
        s.recent_activity.insert(s.recent_activity.begin(), std::make_move_iterator(activity.begin()),
                                 std::make_move_iterator(activity.end()));
        if (s.recent_activity.size() > kRecentActivity) s.recent_activity.resize(kRecentActivity);
        copy = s;
      }
      if (on_change) on_change(copy);
    } else if (is_resync_type(result.error()) && resync_attempts < kResyncRetries) {
      ++resync_attempts;
      log::append("bisync needs --resync (attempt " + std::to_string(resync_attempts) +
                  "/3) \u2014 retrying after a short pause");
      e.update_state(SyncStatus::connecting, "Setting up your folder\u2026", on_change);
      for (std::uint32_t i = 0; i < kResyncWaitSteps && running(); ++i) sleep_step();
      resync_next = true;
      continue;
    } else {
      resync_attempts = 0;
      if (consecutive_failures < UINT32_MAX) ++consecutive_failures;
      log::append("bisync pass failed: " + result.error());
      if (is_offline_type(result.error())) {
        e.update_state(SyncStatus::offline, "Offline \u2014 will retry", on_change);
      } else {
        e.update_state(SyncStatus::error, "Sync error \u2014 retrying", on_change);
      }
    }

    const std::uint32_t steps = wait_steps(consecutive_failures);
    for (std::uint32_t i = 0; i < steps; ++i) {
      if (!running() || paused()) break;
      sleep_step();
    }
  }
}

}  // namespace rclone_manager
