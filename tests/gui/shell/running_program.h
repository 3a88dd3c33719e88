#pragma once
// The product executable running in a private desktop, its window up and both tray icons registered.

#include <gtest/gtest.h>

#include "gui/support/gui_session.h"

namespace gui_testing {

inline constexpr const char* kTitle = "Korrin Tarvine Cloud";

class RunningProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.start());
    program = launch_program();
    ASSERT_TRUE(eventually([&] { return session.windows_titled(kTitle).size() == 1; }))
        << "no window on " << session.display() << "; program said: " << program->output()
        << session.run({"sh", "-c", "ls -la /tmp/.X11-unix/ | head -50; echo; env | grep DISPLAY"});
    window = session.windows_titled(kTitle).front();
  }

  std::unique_ptr<Child> launch_program(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{product_executable().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return session.launch(argv);
  }

  /// The item carrying the program's menu (the one whose menu is not empty) and the declared one.
  std::pair<TrayItem, TrayItem> tray_items() {
    auto items = session.wait_for_tray_items(2);
    EXPECT_EQ(items.size(), 2u);
    if (items.size() < 2) return {};
    // The menu's entries appear once it has been exported; give it time.
    TrayItem menu_item, declared;
    eventually([&] {
      for (const auto& item : items) {
        if (session.menu_entries(item).empty()) {
          declared = item;
        } else {
          menu_item = item;
        }
      }
      return !menu_item.service.empty() && !declared.service.empty();
    });
    return {menu_item, declared};
  }

  GuiSession session;
  std::unique_ptr<Child> program;
  std::string window;
};

}  // namespace gui_testing
