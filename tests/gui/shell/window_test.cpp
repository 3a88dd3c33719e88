#include <gtest/gtest.h>

#include "gui/shell/running_program.h"

namespace gui_testing {
namespace {

using WindowTest = RunningProgram;

TEST_F(WindowTest, OpensCentredAtItsFixedPageSizeWithItsTitle) {
  const auto g = window_geometry(session, window);
  EXPECT_EQ(g.width, 380);
  EXPECT_EQ(g.height, 560);
  // The display is 1024 x 768 and no window manager moves the window.
  EXPECT_EQ(g.x, (1024 - 380) / 2);
  EXPECT_EQ(g.y, (768 - 560) / 2);
  EXPECT_EQ(session.run({"xdotool", "getwindowname", window}), std::string(kTitle) + "\n");
  // Not resizable: the size hints pin the minimum and the maximum to the same size.
  const auto hints = session.run({"xprop", "-id", window, "WM_NORMAL_HINTS"});
  EXPECT_NE(hints.find("program specified minimum size: 380 by 560"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified maximum size: 380 by 560"), std::string::npos) << hints;
}

TEST_F(WindowTest, ClosingHidesTheWindowAndTheProgramAndBothIconsStay) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(send_close_request(session.display(), window));
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(wait_until("the window hidden", [&] { return !window_geometry(session, window).viewable; }));
    EXPECT_TRUE(program->running());

    // The tray's "open" brings the same window back, focused.
    TrayItem menu_item, declared;
    ASSERT_NO_FATAL_FAILURE(find_tray_items(menu_item, declared));
    const auto entries = session.menu_entries(menu_item);
    ASSERT_EQ(entries.size(), 12u);
    session.click_menu_entry(menu_item, entries[2].id);
    ASSERT_TRUE(wait_until("the window shown", [&] { return window_geometry(session, window).viewable; }));
    EXPECT_TRUE(session.wait_for_focus(window));
  }
}

}  // namespace
}  // namespace gui_testing
