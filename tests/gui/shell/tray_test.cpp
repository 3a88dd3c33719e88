/*
 * Checks the two tray items of the running program: the one declared with Id "main" and the one
 * carrying the program's menu, whose 12 entries must match kMenu in order, separators, labels and
 * enabled flags. The other tests click entries by their index in that menu. Folder (3) hands the
 * default sync folder to the desktop's folder handler. Status, Settings and Logout (0, 8, 9) and
 * Pause and Resume without a sync (5, 6) leave the program running, and Quit (11) ends it with
 * status 0. A last test preloads a library that changes the indicator library's start-up order,
 * and both icons must still register.
 */
#include <gtest/gtest.h>

#include "gui/shell/running_program.h"

namespace gui_testing {
namespace {

namespace fs = std::filesystem;

using TrayTest = RunningProgram;

// One expected entry; its position in kMenu is its position in the menu.
struct ExpectedEntry {
  const char* text;  // nullptr for a separator
  bool enabled;
};

// Other tests click by index into this order, for example 3 opens the folder and 11 quits.
// Separators are listed as enabled because every entry's flag is compared.
constexpr ExpectedEntry kMenu[] = {
    {"Sync Status: Starting\u2026", false},
    {nullptr, true},
    {"Open Korrin Tarvine Cloud", true},
    {"Open Korrin Cloud Folder", true},
    {nullptr, true},
    {"Pause Sync", true},
    {"Resume Sync", true},
    {nullptr, true},
    {"Settings", true},
    {"Logout", true},
    {nullptr, true},
    {"Quit", true},
};

TEST_F(TrayTest, BothIconsRegisterAndTheProgramsIconCarriesTheTwelveEntries) {
  TrayItem menu_item, declared;
  // ASSERT_NO_FATAL_FAILURE ends the test here if the helper's own ASSERT failed.
  ASSERT_NO_FATAL_FAILURE(find_tray_items(menu_item, declared));

  // The Id tells the two apart: only the declared item is "main", while both carry the program's
  // title.
  EXPECT_EQ(session.item_property(declared, "Id"), "main");
  EXPECT_NE(session.item_property(menu_item, "Id"), "main");
  EXPECT_EQ(session.item_property(declared, "Title"), kTitle);
  EXPECT_EQ(session.item_property(menu_item, "Title"), kTitle);

  const auto entries = session.menu_entries(menu_item);
  // Checked first, so kMenu[i] in the loop stays within its 12 elements.
  ASSERT_EQ(entries.size(), std::size(kMenu));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // One-based, so "entry 1" is the status line.
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    // A null text means a separator, and a label is compared only for the others.
    EXPECT_EQ(entries[i].separator, kMenu[i].text == nullptr);
    if (kMenu[i].text) {
      EXPECT_EQ(entries[i].label, kMenu[i].text);
    }
    EXPECT_EQ(entries[i].enabled, kMenu[i].enabled);
  }
}

TEST_F(TrayTest, FolderOpensTheSyncFolderAndStatusSettingsLogoutDoNothing) {
  // The returned log is read below; it must hold each path handed to the directory handler, one
  // per line.
  const auto log = register_open_recorder(session, {"inode/directory"});
  TrayItem menu_item, declared;
  ASSERT_NO_FATAL_FAILURE(find_tray_items(menu_item, declared));
  const auto entries = session.menu_entries(menu_item);
  ASSERT_EQ(entries.size(), 12u);

  // Clicked before the folder entry: the log's single line and the window still shown afterwards
  // show these three had no effect here.
  for (std::size_t i : {0u, 8u, 9u}) session.click_menu_entry(menu_item, entries[i].id);
  session.click_menu_entry(menu_item, entries[3].id);
  // With no settings yet the folder is the default one, created on the way.
  const auto folder = session.home() / "Korrin Tarvine Cloud";
  ASSERT_TRUE(wait_until("the folder handed to the desktop's folder handler",
                         [&] { return testing_support::read_file(log).size() > 0; }, [&] { return state(); }));
  // Exactly one line, the default folder's path followed by a newline.
  EXPECT_EQ(testing_support::read_file(log), folder.string() + "\n");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(program->running());
  EXPECT_TRUE(window_geometry(session, window).viewable);
}

TEST_F(TrayTest, PauseAndResumeWithoutASyncDoNothingAndQuitEndsWithStatusZero) {
  TrayItem menu_item, declared;
  ASSERT_NO_FATAL_FAILURE(find_tray_items(menu_item, declared));
  const auto entries = session.menu_entries(menu_item);
  ASSERT_EQ(entries.size(), 12u);
  session.click_menu_entry(menu_item, entries[5].id);
  session.click_menu_entry(menu_item, entries[6].id);
  // An empty result after 300 ms means the program is still running after Pause and Resume.
  EXPECT_FALSE(program->wait_exit(300ms));
  session.click_menu_entry(menu_item, entries[11].id);
  EXPECT_EQ(program->wait_exit(kUiHangBound), 0) << state();
}

// The indicator library hears of the status-bar watcher before it has its own bus connection (the order a
// loaded machine can produce by chance): both icons register all the same.
TEST(TrayLateBusTest, BothIconsRegisterWhenTheLibraryHearsOfTheWatcherBeforeItsBus) {
  GuiSession session;
  ASSERT_TRUE(session.start());
  // The library named by KTC_LATE_INDICATOR_BUS is preloaded to bring about the order described
  // above.
  auto program = session.launch({product_executable().string()}, {{"LD_PRELOAD", KTC_LATE_INDICATOR_BUS}});
  std::vector<TrayItem> items;
  ASSERT_TRUE(session.wait_for_tray_items(2, items)) << program->output();
  // The program's menu is exported with its icon.
  EXPECT_TRUE(wait_until(
      "one item with the program's menu",
      [&] {
        std::size_t with_menu = 0;
        for (const auto& item : items)
          if (session.menu_entries(item).size() == std::size(kMenu)) ++with_menu;
        return with_menu == 1;
      },
      [&] { return session.describe_tray(); }));
  EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace gui_testing
