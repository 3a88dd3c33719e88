// The main road in the real window against the demo file server: sign-in, first-run folder, syncing both
// ways, pause and resume, logout, and a new launch with the remembered session.

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "page_helpers.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

std::vector<std::string> visible_windows(PageWorld& world) {
  std::string out;
  world.run_x_tool({"xdotool", "search", "--onlyvisible", "--name", ""}, &out);
  std::vector<std::string> ids;
  std::istringstream lines(out);
  for (std::string id; std::getline(lines, id);) ids.push_back(id);
  return ids;
}

// Drives the GTK folder picker as a user would: opened by the page's button, a path typed into its location
// box, confirmed with Enter.
::testing::AssertionResult choose_in_picker(PageWorld& world, const fs::path& folder) {
  const auto before = visible_windows(world);
  if (auto clicked = world.driver().click("#change-folder-btn"); !clicked) {
    return ::testing::AssertionFailure() << clicked.error();
  }
  std::string picker;
  if (auto appeared = testing_support::wait_until(
          "a folder picker window",
          [&] {
            for (const auto& id : visible_windows(world)) {
              if (std::find(before.begin(), before.end(), id) == before.end()) picker = id;
            }
            return !picker.empty();
          },
          [&] { return std::to_string(visible_windows(world).size()) + " visible windows; " + page_state(world); },
          testing_support::kUiHangBound, 200ms);
      !appeared)
    return appeared;
  std::this_thread::sleep_for(500ms);
  world.run_x_tool({"xdotool", "windowfocus", "--sync", picker});
  world.run_x_tool({"xdotool", "key", "--clearmodifiers", "ctrl+l"});
  std::this_thread::sleep_for(300ms);
  world.run_x_tool({"xdotool", "type", "--delay", "20", folder.string()});
  std::this_thread::sleep_for(300ms);
  world.run_x_tool({"xdotool", "key", "Return"});
  return testing_support::wait_until(
      "the folder picker to close", [&] { return visible_windows(world).size() <= before.size(); },
      [&] { return std::to_string(visible_windows(world).size()) + " visible windows"; });
}

std::string settings_text(PageWorld& world) { return read_file(world.data_dir() / "settings.json"); }

bool file_has(const fs::path& file, const std::string& text) {
  return fs::exists(file) && read_file(file) == text;
}

TEST(PageFlow, SignInFirstRunSyncPauseLogoutAndRemembered) {
  // A slow sign-in leaves time to see the busy button.
  PageWorld world({.login_delay = 1.5});
  ASSERT_TRUE(world.start());
  ASSERT_TRUE(world.launch());
  // The user name field takes the keyboard once the view is drawn.
  ASSERT_TRUE(sign_in_ready(world));
  EXPECT_EQ(js(world, "return document.getElementById('email').placeholder;"), "Your 127.0.0.1 username");

  // A wrong password: the spinner while the call runs, then the server's refusal in the error box. The
  // button's states are recorded in the page, so that a slow turn of the test does not miss the busy one.
  js(world, "const b = document.getElementById('login-btn'); window.loginButtonStates = [];"
            "new MutationObserver(() => window.loginButtonStates.push([b.disabled, b.innerHTML]))"
            "  .observe(b, {attributes: true, childList: true, subtree: true, characterData: true});");
  ASSERT_TRUE(submit_sign_in(world, "demo", "not-the-password"));
  ASSERT_TRUE(testing_support::wait_until("the sign-in error box", [&] { return shown(world, "login-error"); },
                                          [&] { return page_state(world); }));
  const auto states = js(world, "return window.loginButtonStates;");
  EXPECT_NE(std::find(states.begin(), states.end(),
                      nlohmann::json({true, "<span class=\"spinner\"></span>Signing in…"})),
            states.end())
      << states;
  EXPECT_EQ(text_of(world, "login-error"), "Incorrect email or password.");
  EXPECT_EQ(js(world, "const b = document.getElementById('login-btn'); return [b.disabled, b.innerHTML];"),
            nlohmann::json({false, "Sign In"}));
  EXPECT_EQ(current_view(world), "login");

  // The right password goes on to the first-run view with the proposed folder.
  js(world, "document.getElementById('email').value = ''; document.getElementById('password').value = '';");
  ASSERT_TRUE(submit_sign_in(world, "demo", "korrin-demo"));
  ASSERT_TRUE(view_becomes(world, "setup"));
  EXPECT_FALSE(shown(world, "login-error"));
  EXPECT_EQ(text_of(world, "folder-path-display"), (world.home() / "Korrin Tarvine Cloud").string());
  EXPECT_EQ(text_of(world, "user-display"), "demo");

  // The picker changes only the path box: nothing is stored until "Start Syncing".
  const fs::path chosen = world.home() / "Chosen Folder";
  fs::create_directories(chosen);
  const std::string settings_before = settings_text(world);
  ASSERT_TRUE(choose_in_picker(world, chosen));
  ASSERT_TRUE(text_becomes(world, "folder-path-display", chosen.string()));
  EXPECT_EQ(settings_text(world), settings_before);
  EXPECT_EQ(current_view(world), "setup");

  // "Start Syncing" reaches "Synced" through a real rclone pass.
  ASSERT_TRUE(world.driver().click("#confirm-folder-btn"));
  ASSERT_TRUE(view_becomes(world, "panel"));
  ASSERT_TRUE(text_becomes(world, "status-text", "Synced", 180s)) << logs_tail(world);
  EXPECT_EQ(text_of(world, "status-sub"), "");
  EXPECT_EQ(js(world, "return document.getElementById('status-dot').className;"), "status-dot synced");

  // A file made in the folder shows up in the activity list and on the server.
  const fs::path remote = world.storage() / "KORRIN-CLOUD-TEST";
  write_file(chosen / "from-desk.txt", "made on the desk\n");
  ASSERT_TRUE(testing_support::wait_until(
      "\"Added: from-desk.txt\" in the activity list",
      [&] {
        auto items = js(world, "return [...document.querySelectorAll('#activity-list .activity-item')]"
                               ".map(e => e.textContent);");
        return items.is_array() && std::find(items.begin(), items.end(), "Added: from-desk.txt") != items.end();
      },
      [&] { return "the list: " + text_of(world, "activity-list") + "; " + page_state(world); }, 180s, 500ms));
  EXPECT_TRUE(file_has(remote / "from-desk.txt", "made on the desk\n"));

  // A file made on the server arrives in the folder.
  write_file(remote / "from-server.txt", "made on the server\n");
  EXPECT_TRUE(testing_support::wait_until(
      "from-server.txt in the folder", [&] { return file_has(chosen / "from-server.txt", "made on the server\n"); },
      [&] { return page_state(world) + read_file(world.data_dir() / "sync.log"); }, 180s, 500ms));

  // Pause and resume.
  ASSERT_TRUE(world.driver().click("#btn-pause"));
  ASSERT_TRUE(text_becomes(world, "status-text", "Sync Paused"));
  EXPECT_EQ(text_of(world, "status-sub"), "Sync paused");
  EXPECT_TRUE(shown(world, "btn-resume"));
  EXPECT_FALSE(shown(world, "btn-pause"));
  ASSERT_TRUE(world.driver().click("#btn-resume"));
  ASSERT_TRUE(testing_support::wait_until("the pause to end", [&] { return text_of(world, "status-text") != "Sync Paused"; },
                                          [&] { return page_state(world); }));
  EXPECT_TRUE(shown(world, "btn-pause"));
  EXPECT_FALSE(shown(world, "btn-resume"));

  // Logout goes back to the sign-in view; a new sign-in goes straight to the panel (the folder is confirmed).
  ASSERT_TRUE(world.driver().click("#btn-logout"));
  ASSERT_TRUE(view_becomes(world, "login"));
  js(world, "document.getElementById('email').value = ''; document.getElementById('password').value = '';");
  ASSERT_TRUE(submit_sign_in(world, "demo", "korrin-demo"));
  ASSERT_TRUE(view_becomes(world, "panel"));

  // A new launch finds the remembered session and skips the sign-in.
  world.end_program();
  ASSERT_TRUE(world.launch());
  ASSERT_TRUE(view_becomes(world, "panel"));
  EXPECT_EQ(text_of(world, "user-display"), "demo");
  EXPECT_TRUE(no_hidden_view_holds_the_caret(world));
}

}  // namespace
}  // namespace e2e
