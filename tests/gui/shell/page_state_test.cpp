/*
 * Checks that hiding the program's window and bringing it back keeps the same page load, whether
 * it returns through the tray menu's open entry or through a second launch of the product
 * executable. SetUp starts a private session and makes the login server refuse requests with 401.
 * It then runs the test-only executable under WebDriver and waits for the sign-in view to be
 * visible and for exactly one titled window, which it remembers. leave_traces writes values a
 * reload would lose, and expect_traces reads them back after each hide and show cycle. The second
 * test checks that a second launch moves focus back to an already shown window.
 */
#include <gtest/gtest.h>

#include "gui/shell/running_program.h"
#include "gui/support/webdriver.h"
#include "support/login_server.h"

namespace gui_testing {
namespace {

using nlohmann::json;

// The program's own page in the test-only executable, its file server on loopback, the sign-in view up.
class PageStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.start());
    // Set before the WebDriver below starts the program, so the server already answers 401 to the
    // program's first request.
    server.set_reply({.status = 401, .reason = "Unauthorized"});
    driver = std::make_unique<WebDriver>(session, std::vector<std::string>{}, std::map<std::string, std::string>{},
                                         install_test_program(session, server.base_url()), Page::embedded);
    ASSERT_TRUE(driver->ok());
    json hidden;
    ASSERT_TRUE(wait_until(
        "the sign-in view shown",
        [&] { return (hidden = driver->execute("return document.getElementById('login-view').hidden;")) == false; },
        [&] { return "its hidden flag " + hidden.dump(); }));
    ASSERT_TRUE(wait_until("the program's window", [&] { return session.windows_titled(kTitle).size() == 1; },
                           [&] { return std::to_string(session.windows_titled(kTitle).size()) + " windows"; }));
    // The wait above left exactly one titled window, so front() is the page's window; later checks
    // find it again by this id.
    window = session.windows_titled(kTitle).front();
  }

  // What a user had typed, and a value only this page load holds: a reload would lose both.
  void leave_traces() {
    // The script returns true only after all three assignments ran, so a failing script makes the
    // ASSERT_EQ fail rather than pass unnoticed.
    ASSERT_EQ(driver->execute("document.getElementById('email').value = 'alice';"
                              "document.getElementById('password').value = 'secret';"
                              "window.sameLoad = true; return true;"),
              true);
  }
  void expect_traces(const char* after) {
    SCOPED_TRACE(after);
    // Expected ["alice", "secret", true, false]: after a reload the fields would be empty and
    // sameLoad false; the last false means the sign-in view is still visible.
    EXPECT_EQ(driver->execute("return [document.getElementById('email').value,"
                              " document.getElementById('password').value, window.sameLoad === true,"
                              " document.getElementById('login-view').hidden];"),
              json({"alice", "secret", true, false}));
  }
  void hide() {
    ASSERT_TRUE(send_close_request(session.display(), window));
    ASSERT_TRUE(wait_until("the window hidden", [&] { return !window_geometry(session, window).viewable; }));
  }
  ::testing::AssertionResult shown_and_focused() {
    // Focus is checked only once the window is viewable; a failed wait returns its own result so
    // its message reaches the caller's EXPECT_TRUE.
    if (auto shown = wait_until("the window shown", [&] { return window_geometry(session, window).viewable; });
        !shown)
      return shown;
    return session.wait_for_focus(window);
  }
  // Starts the product executable with no arguments; it should hand over to the running instance
  // and exit.
  std::unique_ptr<Child> second_launch() { return session.launch({product_executable().string()}); }

  GuiSession session;
  testing_support::LoginServer server;
  std::unique_ptr<WebDriver> driver;
  std::string window;
};

TEST_F(PageStateTest, ThePageKeepsItsStateWhenHiddenAndBroughtBackByTrayOrSecondLaunch) {
  leave_traces();

  hide();
  std::vector<TrayItem> items;
  ASSERT_TRUE(session.wait_for_tray_items(2, items));
  TrayItem menu_item;
  std::vector<MenuEntry> entries;
  ASSERT_TRUE(wait_until(
      "an item with the 12 entries of the program's menu",
      [&] {
        for (const auto& item : items)
          if (auto e = session.menu_entries(item); e.size() == 12) {
            menu_item = item;
            entries = e;
          }
        return entries.size() == 12;
      },
      [&] { return session.describe_tray(); }));
  session.click_menu_entry(menu_item, entries[2].id);  // Open Korrin Tarvine Cloud
  EXPECT_TRUE(shown_and_focused());
  expect_traces("after the tray's open");

  hide();
  auto second = second_launch();
  // Status 0 means the second launch handed over; its output is shown only when that fails.
  EXPECT_EQ(second->wait_exit(kUiHangBound), 0) << second->output();
  EXPECT_TRUE(shown_and_focused());
  expect_traces("after a second launch");
  // Still one titled window, so the second launch opened none of its own.
  EXPECT_EQ(session.windows_titled(kTitle).size(), 1u);
}

TEST_F(PageStateTest, ASecondLaunchBringsTheShownWindowToTheFront) {
  // Another window of the program takes the focus: the page's message box.
  ASSERT_EQ(driver->await("window.korrin.invoke('plugin:dialog|message', {message: 'in front'})"),
            json({{"ok", nullptr}}));
  std::string other;
  // The message box carries the same title, so any titled window other than the page's is taken to
  // be it.
  ASSERT_TRUE(wait_until("the message box", [&] {
    for (const auto& id : session.windows_titled(kTitle))
      if (id != window) other = id;
    return !other.empty();
  }));
  // With --sync xdotool waits until the message box has the focus, leaving the page's window
  // viewable but unfocused.
  session.run({"xdotool", "windowraise", other, "windowfocus", "--sync", other});
  ASSERT_TRUE(session.wait_for_focus(other));
  ASSERT_TRUE(window_geometry(session, window).viewable);

  auto second = second_launch();
  EXPECT_EQ(second->wait_exit(kUiHangBound), 0) << second->output();
  // Passes only if the second launch moves focus back to the page's window.
  EXPECT_TRUE(shown_and_focused());
}

}  // namespace
}  // namespace gui_testing
