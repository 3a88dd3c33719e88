#include <gtest/gtest.h>
#include <signal.h>

#include "gui/shell/running_program.h"
#include "gui/support/webdriver.h"
#include "support/login_server.h"

namespace gui_testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The program's own page, with the keyring, a loopback file server that refuses every sign-in, and a
// recorder in place of the desktop's folder and web handlers.
class PageCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.start());
    server.set_reply({.status = 401, .reason = "Unauthorized", .body = "{\"message\":\"no\"}"});
    opened = register_open_recorder(session, {"inode/directory", "x-scheme-handler/http", "x-scheme-handler/https"});
    driver = std::make_unique<WebDriver>(session, std::vector<std::string>{}, std::map<std::string, std::string>{},
                                         install_test_program(session, server.base_url()), Page::embedded);
    ASSERT_TRUE(driver->ok());
    ASSERT_TRUE(driver->wait_for_bridge());
  }

  json invoke(const std::string& cmd, const json& args = json::object()) {
    return driver->await("window.korrin.invoke(" + json(cmd).dump() + ", " + args.dump() + ")");
  }

  // Answered by the command or service itself: a value, or an error text that is neither the bridge's
  // not-found nor the grant's refusal.
  static ::testing::AssertionResult answered(const std::string& cmd, const json& reply) {
    if (reply.contains("ok")) return ::testing::AssertionSuccess();
    if (!reply.contains("error") || !reply["error"].is_string())
      return ::testing::AssertionFailure() << cmd << ": no answer: " << reply.dump();
    const auto text = reply["error"].get<std::string>();
    if (text == "command " + cmd + " not found" || text == cmd + " is not allowed for this page" ||
        text == "command " + cmd + " is not allowed for this page")
      return ::testing::AssertionFailure() << cmd << " did not reach its handler: " << text;
    return ::testing::AssertionSuccess();
  }

  GuiSession session{GuiSession::Options{.keyring = true}};
  testing_support::LoginServer server;
  fs::path opened;
  std::unique_ptr<WebDriver> driver;
};

TEST_F(PageCommandsTest, AllFourteenCommandsAreAnsweredInTheRealPage) {
  const auto folder = session.home() / "Chosen Sync";
  fs::create_directories(folder);
  struct Call {
    const char* cmd;
    json args;
  };
  // In an order a user could meet them, ending signed out.
  const Call calls[] = {
      {"login", {{"username", "alice"}, {"password", "wrong"}}},
      {"check_existing_session", json::object()},
      {"remember_user", {{"username", "alice"}}},
      {"get_settings", json::object()},
      {"choose_sync_folder", {{"path", folder.string()}}},
      {"get_storage_credential", json::object()},
      {"start_sync", {{"webdavUser", "alice"}, {"webdavPass", "secret"}}},
      {"get_sync_status", json::object()},
      {"pause_sync", json::object()},
      {"resume_sync", json::object()},
      {"open_sync_folder", json::object()},
      {"open_web_app", json::object()},
      {"logout", json::object()},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.cmd);
    EXPECT_TRUE(answered(call.cmd, invoke(call.cmd, call.args)));
  }

  // The picker waits for the user: it answers once its window is closed.
  ASSERT_EQ(driver->execute("window.korrin.invoke('pick_sync_folder').then("
                            "  (v) => { window.picked = {ok: v}; }, (e) => { window.picked = {error: e}; });"
                            "return true;"),
            true);
  std::vector<std::string> pickers;
  ASSERT_TRUE(wait_until("the folder picker", [&] {
    return (pickers = session.windows_titled("Choose your Korrin Cloud folder")).size() == 1;
  }, [&] { return std::to_string(pickers.size()) + " pickers"; }));
  EXPECT_EQ(driver->execute("return window.picked === undefined;"), true);
  ASSERT_TRUE(send_close_request(session.display(), pickers.front()));
  json picked;
  ASSERT_TRUE(wait_until("the picker's answer in the page",
                         [&] { return !(picked = driver->execute("return window.picked ?? null;")).is_null(); }));
  EXPECT_EQ(picked, json({{"ok", nullptr}})) << "closing the picker chooses nothing";

  // What the page was told happened: the folder and the web app went to the desktop's handlers.
  EXPECT_TRUE(wait_until(
      "the web app's address handed to the desktop's web handler",
      [&] { return testing_support::read_file(opened).find(server.base_url()) != std::string::npos; },
      [&] { return "handed over: [" + testing_support::read_file(opened) + "]"; }));
  EXPECT_NE(testing_support::read_file(opened).find(folder.string() + "\n"), std::string::npos)
      << testing_support::read_file(opened);
}

TEST_F(PageCommandsTest, TheServiceCallsThePageMakesAreAnswered) {
  EXPECT_TRUE(invoke("plugin:event|listen", {{"event", "sync-status-changed"}})["ok"].is_number());
  EXPECT_TRUE(answered("plugin:updater|check", driver->await("window.korrin.updater.check()")));
  EXPECT_EQ(invoke("plugin:dialog|message", {{"message", "hello"}}), json({{"ok", nullptr}}));
  EXPECT_TRUE(wait_until("the message box beside the window",
                         [&] { return session.windows_titled(kTitle).size() == 2; },
                         [&] { return std::to_string(session.windows_titled(kTitle).size()) + " windows so titled"; }));

  // Last, as a restart ends this page: either the service answers in the page, or the program replaces
  // itself (same process, its old window gone).
  const auto window = session.windows_titled(kTitle).front();
  const pid_t program = driver->program_pid();
  ASSERT_GT(program, 0);
  // The relaunch may come before the driver hears back from this very call.
  driver->execute(
      "window.korrin.process.relaunch().then("
      "  (v) => { window.restarted = {ok: v}; }, (e) => { window.restarted = {error: e}; });");
  json outcome;
  bool replaced = false;
  json last_reply;
  ASSERT_TRUE(wait_until("the relaunch's answer in the page or the program replaced", [&] {
    const auto reply = last_reply = driver->execute("return window.restarted ?? null;");
    // A driver's error (the page it drove is gone) has a stack trace; the page's own outcome has not.
    if (reply.is_object() && !reply.contains("stacktrace")) outcome = reply;
    replaced = window_geometry(session, window).width < 0 && ::kill(program, 0) == 0;
    return replaced || !outcome.is_null();
  }, [&] { return "the page's last answer " + last_reply.dump(); }));
  if (!replaced) {
    EXPECT_TRUE(answered("plugin:process|restart", outcome));
    return;
  }
  // The relaunched program has left the driver's session; it is this test's to end.
  ::kill(program, SIGTERM);
}

}  // namespace
}  // namespace gui_testing
