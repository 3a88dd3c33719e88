#include <algorithm>
#include <cstdint>
#include <string>

#include "rclone_manager/log.h"
#include "rclone_manager/pass.h"
#include "rclone_manager/rclone_manager.h"
#include "rclone_manager/resync_versions.h"

namespace rclone_manager {

namespace {

constexpr std::uint32_t kPausedSleepSteps = 2;
constexpr std::uint32_t kResyncRetries = 3;
constexpr std::uint32_t kResyncWaitSteps = 5;
constexpr std::uint32_t kWaitBaseSteps = 15;
constexpr std::uint32_t kWaitStepsPerFailure = 15;
constexpr std::uint32_t kWaitMaxExtraSteps = 105;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

bool is_offline_type(const std::string& error) {
  return contains(error, "connect") || contains(error, "network") || contains(error, "timed out");
}

std::uint32_t wait_steps(std::uint32_t consecutive_failures) {
  // Capped before multiplying, so that a counter that has run for years cannot overflow the product.
  const std::uint32_t failures = std::min(consecutive_failures, kWaitMaxExtraSteps / kWaitStepsPerFailure);
  return kWaitBaseSteps + std::min(kWaitStepsPerFailure * failures, kWaitMaxExtraSteps);
}

}  // namespace

void RcloneManager::run_loop(const OnChange& on_change) {
  running_.store(true);
  run_passes(on_change);
}

void RcloneManager::run_passes(const OnChange& on_change) {
  const auto sleep_step = [this] { sleep_step_(); };
  const auto running = [this] { return running_.load(); };
  const auto paused = [this] { return paused_.load(); };

  // A task starts without --resync: it rewrites the server from the local side, so it is asked for only when
  // the tool says its listings are missing or unusable (the resync retry below).
  bool resync_next = false;
  std::uint32_t consecutive_failures = 0;
  std::uint32_t resync_attempts = 0;
  // Asked once per task; a tool that could not be run is asked again before the next pass.
  std::optional<ToolSupport> tool;
  // A side found mass-deleted by one pass is restored before the next, for as long as this task runs.
  PassCarry carry;

  for (;;) {
    if (!running()) return;
    if (paused()) {
      update_state(SyncStatus::paused, "Sync paused", on_change);
      for (std::uint32_t i = 0; i < kPausedSleepSteps; ++i) sleep_step();
      continue;
    }

    update_state(SyncStatus::syncing, "Syncing...", on_change);
    if (!tool) tool = probe_tool();
    auto result = run_one_pass(local_folder_, remote_subpath_, resync_next, tool.value_or(ToolSupport{}), carry);

    if (result.ok()) {
      resync_next = false;
      consecutive_failures = 0;
      resync_attempts = 0;
      record_success(std::move(result.value()), on_change);
    } else if (asks_for_resync(result.error()) && resync_attempts < kResyncRetries) {
      ++resync_attempts;
      log::append("bisync needs --resync (attempt " + std::to_string(resync_attempts) +
                  "/3) \u2014 retrying after a short pause");
      update_state(SyncStatus::connecting, "Setting up your folder\u2026", on_change);
      for (std::uint32_t i = 0; i < kResyncWaitSteps && running(); ++i) sleep_step();
      resync_next = true;
      continue;
    } else {
      resync_attempts = 0;
      if (consecutive_failures < UINT32_MAX) ++consecutive_failures;
      log::append("bisync pass failed: " + result.error());
      // A name the pass can sync neither way is said with its path: no retry mends it, the user can.
      if (auto clash = clash_status_message(result.error())) {
        update_state(SyncStatus::error, std::move(*clash), on_change);
      } else if (is_offline_type(result.error())) {
        update_state(SyncStatus::offline, "Offline \u2014 will retry", on_change);
      } else {
        update_state(SyncStatus::error, "Sync error \u2014 retrying", on_change);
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
