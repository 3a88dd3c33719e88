#pragma once
// What the engine tests share: a private home (so "sync.log" and "rclone.conf" land in a temporary data
// folder), the fake tool on the search path, and the sync log read back without its time stamps.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rclone_manager/log.h"
#include "rclone_manager/pass.h"
#include "rclone_manager/rclone_manager.h"
#include "rclone_manager/remote_config.h"
#include "support/fake_rclone.h"
#include "support/temp_dir.h"

namespace rclone_manager {

class EngineTest : public ::testing::Test {
 protected:
  explicit EngineTest(testing_support::FakeRclone::Help help = testing_support::FakeRclone::Help::current)
      : tool(help) {}

  static constexpr const char* kSubpath = "KORRIN-CLOUD-TEST";

  /// The engines' local folder, made by their first pass.
  std::string local() const { return (home.home() / "Sync").string(); }

  /// An engine whose steps last a millisecond and are counted in `steps_slept`.
  std::shared_ptr<RcloneManager> make_engine(std::string subpath = kSubpath) {
    return std::make_shared<RcloneManager>(local(), std::move(subpath), [steps = steps_slept] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      steps->fetch_add(1);
    });
  }

  /// The texts of "sync.log", in order, without the "[date time] " in front.
  std::vector<std::string> log_texts() const {
    std::vector<std::string> texts;
    std::istringstream in(testing_support::read_file(home.data_dir() / "sync.log"));
    for (std::string line; std::getline(in, line);) {
      EXPECT_EQ(line.substr(0, 1), "[");
      EXPECT_EQ(line.substr(20, 2), "] ");
      texts.push_back(line.substr(22));
    }
    return texts;
  }

  testing_support::ScopedHome home;
  testing_support::FakeRclone tool;
  /// Steps slept so far by all engines of the test.
  std::shared_ptr<std::atomic<std::uint64_t>> steps_slept = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace rclone_manager
