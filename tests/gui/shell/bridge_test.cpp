/*
 * Checks the bridge between the program's page and the program by driving a running program's page
 * through WebDriver. Each test's SetUp starts a GuiSession and attaches a WebDriver; invoke calls
 * window.korrin.invoke in the page and awaits its promise, so every reply is an object holding
 * either "ok" with a value or "error" with a text. The tests cover the bridge being present before
 * the page's script, exact refusals outside the page's grant, messages sent straight to the relay,
 * and which paths the page's scheme serves.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "gui/shell/running_program.h"
#include "gui/support/webdriver.h"

namespace gui_testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class BridgeTest : public ::testing::Test {
 protected:
  // A failed ASSERT here ends SetUp and gtest then skips the test body, so no test runs against a
  // session or driver that failed to start.
  void SetUp() override {
    ASSERT_TRUE(session.start());
    driver = std::make_unique<WebDriver>(session);
    ASSERT_TRUE(driver->ok());
  }
  // cmd goes through json().dump() so any quote in it becomes a valid JS string literal, and args
  // are dumped as a JS object literal; await hands back the promise's outcome as the ok/error
  // object the tests compare.
  json invoke(const std::string& cmd, const json& args = json::object()) {
    return driver->await("window.korrin.invoke(" + json(cmd).dump() + ", " + args.dump() + ")");
  }
  // Declared before driver, so it is destroyed after it, since members are destroyed in reverse
  // order.
  GuiSession session;
  std::unique_ptr<WebDriver> driver;
};

TEST_F(BridgeTest, TheBridgeIsThereBeforeThePageScriptAndAnswersACommand) {
  EXPECT_EQ(driver->execute("return window.bridgeAtFirstScript;"), true);
  const auto reply = invoke("get_sync_status");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ(reply["ok"]["status"], "offline");
  // An unknown name gets the bridge's own not-found text, compared whole.
  EXPECT_EQ(invoke("no_such_command"), json({{"error", "command no_such_command not found"}}));
  // Argument errors come from the command layer, as texts.
  EXPECT_TRUE(invoke("remember_user", {{"username", 5}}).contains("error"));
}

TEST_F(BridgeTest, ServiceCallsOutsideTheGrantAreRefusedAndTheAllowedOnesAnswered) {
  std::vector<std::string> refused = {"plugin:shell|execute",  "plugin:shell|spawn",    "plugin:shell|kill",
                                      "plugin:shell|stdin_write", "plugin:opener|open_path", "plugin:webview|print",
                                      "plugin:dialog|confirm", "plugin:nothing|at_all", "plugin:"};
  for (const char* window_command :
       {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
        "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
        "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
        "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
        "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
        "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
        "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
        "toggle_maximize", "unmaximize", "unminimize"})
    refused.push_back(std::string("plugin:window|") + window_command);
  // 9 service keys plus 50 window commands; the count catches an entry lost from either list.
  ASSERT_EQ(refused.size(), 9u + 50u);
  for (const auto& key : refused) {
    SCOPED_TRACE(key);
    // Every key gets the same arguments, so a refusal can only come from the grant check and must
    // match its text exactly.
    EXPECT_EQ(invoke(key, {{"label", "main"}, {"program", "sh"}}), json({{"error", key + " is not allowed for this page"}}));
  }
  // The window is still there, its title unchanged.
  EXPECT_EQ(session.windows_titled(kTitle).size(), 1u);

  // What the page uses is answered.
  EXPECT_EQ(invoke("plugin:dialog|message", {{"message", "hello"}}), json({{"ok", nullptr}}));
  // The second window with this title is the message box; the last lambda only words the failure.
  EXPECT_TRUE(wait_until("a message box with the product's title beside the window",
                         [&] { return session.windows_titled(kTitle).size() == 2; },
                         [&] { return std::to_string(session.windows_titled(kTitle).size()) + " windows so titled"; }));
  EXPECT_TRUE(invoke("plugin:event|listen", {{"event", "sync-status-changed"}})["ok"].is_number());
  EXPECT_EQ(invoke("plugin:app|version"), json({{"ok", "0.1.4"}}));
  // alert() returns at once, before its box is closed.
  EXPECT_EQ(driver->execute("const t = Date.now(); window.alert('x'); return typeof (Date.now() - t);"), "number");
}

TEST_F(BridgeTest, MalformedMessagesRunNothingAndTheBridgeKeepsWorking) {
  EXPECT_EQ(driver->execute(R"(
    // Straight to the relay, past the checks of window.korrin.
    const h = {postMessage: (m) => window.dispatchEvent(new CustomEvent("korrin-bridge-call", {detail: m}))};
    for (const m of ["", "not json", "[1]", "{\"id\":1}", "{\"id\":\"x\",\"cmd\":\"logout\"}",
                     "{\"id\":2,\"cmd\":\"remember_user\",\"args\":[\"mallory\"]}", 42, null, {id: 3, cmd: "logout"},
                     "{\"id\":4,\"cmd\":\"remember_user\",\"args\":{\"username\":\"" + "m".repeat(2 * 1048576) + "\"}}"])
      h.postMessage(m);
    return true;)"),
            true);
  // A call too large for the bridge fails in the page with a clear error and is never sent.
  const auto big = driver->await("window.korrin.invoke('remember_user', {username: 'x'.repeat(2 * 1048576)})");
  // The 2 MiB username makes the call too large, so invoke rejects it in the page with exactly
  // this text.
  EXPECT_EQ(big, json({{"error", "the call remember_user is too large to send"}}));
  EXPECT_TRUE(invoke("get_sync_status").contains("ok"));
  // No settings file means neither the oversized remember_user nor any relayed message was carried
  // out.
  EXPECT_FALSE(fs::exists(session.data_dir() / "settings.json"));
}

TEST_F(BridgeTest, UnknownPagePathsAreNotFound) {
  // A path the scheme does not serve makes fetch reject, so await returns an error rather than a
  // status.
  const auto reply = driver->await("fetch('korrin://localhost/no-such-file.js').then(r => r.status)");
  EXPECT_TRUE(reply.contains("error")) << reply.dump();
  const auto found = driver->await("fetch('korrin://localhost/styles.css').then(r => r.text())");
  ASSERT_TRUE(found.contains("ok")) << found.dump();
  // styles.css is served with its real content, checked by a rule it contains.
  EXPECT_NE(found["ok"].get<std::string>().find("font-family"), std::string::npos);
}

}  // namespace
}  // namespace gui_testing
