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
    ASSERT_TRUE(wait_until(
        "the program's window on " + session.display(), [&] { return session.windows_titled(kTitle).size() == 1; },
        [&] { return std::to_string(session.windows_titled(kTitle).size()) + " windows titled; " + state(); }));
    window = session.windows_titled(kTitle).front();
  }

  std::unique_ptr<Child> launch_program(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{product_executable().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return session.launch(argv);
  }

  /// Whether the program still runs and what it has written, for a failure message.
  std::string state() {
    const auto status = program->wait_exit(0ms);
    return (status ? "the program has ended with status " + std::to_string(*status) : std::string("the program runs")) +
           "; it said: [" + program->output() + "]";
  }

  /// The item carrying the program's menu (the one whose menu is not empty) and the declared one. Check with
  /// ASSERT_NO_FATAL_FAILURE: a failure names what had registered.
  void find_tray_items(TrayItem& menu_item, TrayItem& declared) {
    std::vector<TrayItem> items;
    ASSERT_TRUE(session.wait_for_tray_items(2, items)) << state();
    // The menu's entries appear once it has been exported.
    ASSERT_TRUE(wait_until(
        "one item with the program's menu and one without",
        [&] {
          menu_item = declared = {};
          for (const auto& item : items) (session.menu_entries(item).empty() ? declared : menu_item) = item;
          return !menu_item.service.empty() && !declared.service.empty();
        },
        [&] {
          std::string seen;
          for (const auto& item : items)
            seen += item.service + item.path + " has " + std::to_string(session.menu_entries(item).size()) +
                    " entries; ";
          return seen + state();
        }));
  }

  GuiSession session;
  std::unique_ptr<Child> program;
  std::string window;
};

}  // namespace gui_testing
