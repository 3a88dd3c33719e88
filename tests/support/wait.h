#pragma once
// Waiting for a condition in a test that drives real processes. A limit here is a bound on a hang, never a
// measure of speed: it must hold on a machine loaded by other builds and tests. When a wait gives up, its
// failure says what it waited for, for how long, and the state it saw last, so that a failure in CI says why.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace testing_support {

using namespace std::chrono_literals;

/// The bound for a step of the user interface (a window, a view, a tray item, an answer of the page).
inline constexpr std::chrono::milliseconds kUiHangBound = 90s;

/// Calls `holds` every `step` until it gives true or `limit` has passed. On giving up: a failure naming
/// `what` and, when given, what `seen` reports (called once, after the last try).
inline ::testing::AssertionResult wait_until(std::string_view what, const std::function<bool()>& holds,
                                             const std::function<std::string()>& seen = {},
                                             std::chrono::milliseconds limit = kUiHangBound,
                                             std::chrono::milliseconds step = 100ms) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (holds()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() - start > limit) break;
    std::this_thread::sleep_for(step);
  }
  // One last look: the condition may have come true while the clock ran out.
  if (holds()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "gave up after " << std::chrono::duration_cast<std::chrono::seconds>(limit).count()
          << " s waiting for " << what;
  if (seen) failure << "; saw: " << seen();
  return failure;
}

}  // namespace testing_support
