#include <gtest/gtest.h>

#include "gui/shell/running_program.h"

namespace gui_testing {
namespace {

using SingleInstanceTest = RunningProgram;

TEST_F(SingleInstanceTest, ASecondLaunchExitsZeroAndBringsTheHiddenWindowBackFocused) {
  ASSERT_TRUE(send_close_request(session.display(), window));
  ASSERT_TRUE(eventually([&] { return !window_geometry(session, window).viewable; }));

  auto second = launch_program({"--some", "argument"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second->wait_exit(10s), 0) << second->output();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  EXPECT_TRUE(eventually([&] { return window_geometry(session, window).viewable; }));
  EXPECT_TRUE(eventually([&] { return session.run({"xdotool", "getwindowfocus"}) == window + "\n"; }));
  // Still one window, one primary.
  EXPECT_EQ(session.windows_titled(kTitle).size(), 1u);
  EXPECT_TRUE(program->running());
}

TEST_F(SingleInstanceTest, FiveLaunchesAtOnceLeaveOnePrimary) {
  // The running one is the primary; five more race each other and all hand over.
  std::vector<std::unique_ptr<Child>> more;
  for (int i = 0; i < 5; ++i) more.push_back(launch_program());
  for (auto& m : more) EXPECT_EQ(m->wait_exit(20s), 0) << m->output();
  EXPECT_EQ(session.windows_titled(kTitle).size(), 1u);
  EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace gui_testing
