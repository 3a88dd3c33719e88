#pragma once
// What the engine tests share: a private home (so "sync.log" and "rclone.conf" land in a temporary data
// folder), the fake tool on the search path, and the sync log read back without its time stamps.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rclone_manager/rclone_manager.h"
#include "support/fake_rclone.h"
#include "support/temp_dir.h"

namespace rclone_manager {

class EngineTest : public ::testing::Test {
 protected:
  explicit EngineTest(testing_support::FakeRclone::Help help = testing_support::FakeRclone::Help::current)
      : tool(help) {}

  std::shared_ptr<RcloneManager> make_engine(std::string subpath = "KORRIN-CLOUD-TEST") {
    return std::make_shared<RcloneManager>((home.home() / "Sync").string(), std::move(subpath),
                                           std::chrono::milliseconds(1));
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
};

}  // namespace rclone_manager
