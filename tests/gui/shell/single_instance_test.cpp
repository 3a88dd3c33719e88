#include <gtest/gtest.h>

#include "gui/shell/running_program.h"

namespace gui_testing {
namespace {

using SingleInstanceTest = RunningProgram;

TEST_F(SingleInstanceTest, ASecondLaunchExitsZeroAndBringsTheHiddenWindowBackFocused) {
  ASSERT_TRUE(send_close_request(session.display(), window));
  ASSERT_TRUE(wait_until("the window hidden", [&] { return !window_geometry(session, window).viewable; }));

  auto second = launch_program({"--some", "argument"});
  EXPECT_EQ(second->wait_exit(kUiHangBound), 0) << second->output();

  EXPECT_TRUE(wait_until("the window shown", [&] { return window_geometry(session, window).viewable; }));
  EXPECT_TRUE(session.wait_for_focus(window));
  // Still one window, one primary.
  EXPECT_EQ(session.windows_titled(kTitle).size(), 1u);
  EXPECT_TRUE(program->running());
}

TEST_F(SingleInstanceTest, FiveLaunchesAtOnceLeaveOnePrimary) {
  // The running one is the primary; five more race each other and all hand over.
  std::vector<std::unique_ptr<Child>> more;
  for (int i = 0; i < 5; ++i) more.push_back(launch_program());
  for (auto& m : more) EXPECT_EQ(m->wait_exit(kUiHangBound), 0) << m->output();
  EXPECT_EQ(session.windows_titled(kTitle).size(), 1u);
  EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace gui_testing
