// The page's whole road, from sign-in to a synced folder and back out, through the command dispatcher alone:
// real credential store, real sync tool, real WebDAV server and a sign-in server, all on loopback.

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "auth/credential_store.h"
#include "commands/dispatch.h"
#include "config/deployment.h"
#include "support/login_server.h"
#include "support/shell_double.h"
#include "support/temp_dir.h"
#include "support/webdav_server.h"
#include "sync_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::call_command;
using testing_support::read_file;
using testing_support::reply_value;
using testing_support::write_file;

constexpr const char* kUser = "ann@example.com";
constexpr const char* kDavUser = "dav-e2e";
constexpr const char* kDavPass = "e2e pa55 wörd";

class CommandsEndToEnd : public ::testing::Test {
 protected:
  json::Value call(const std::string& name, json::Value args = json::Value::object()) {
    return reply_value(call_command(ctx, name, std::move(args)));
  }

  /// Polls `get_sync_status` as the page does, until `done` holds; the last record seen.
  json::Value poll_status_until(const std::function<bool(const json::Value&)>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    json::Value status;
    do {
      status = call("get_sync_status");
      if (done(status)) return status;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < give_up);
    ADD_FAILURE() << "gave up waiting; last status " << status.dump() << "\nserver: " << webdav.output();
    return status;
  }

  static bool has_status(const json::Value& s, const char* status) { return s["status"] == status; }

  testing_support::ScopedHome home;
  testing_support::ShellDouble shell;
  std::shared_ptr<commands::AppState> state = std::make_shared<commands::AppState>();
  commands::CommandContext ctx{shell.handle(), state};
  testing_support::LoginServer file_server;
  testing_support::WebDavServer webdav{home.home() / "server", kDavUser, kDavPass};
};

TEST_F(CommandsEndToEnd, FromSignInToSyncedFolderAndBackOut) {
  // A store without a storage credential, and a deployment whose default one opens the WebDAV server.
  // Exit status 1 only says there was nothing to clear.
  int cleared = std::system("secret-tool clear service KorrinTarvineCloud account korrin_cloud_storage_credential");
  ASSERT_TRUE(WIFEXITED(cleared) && WEXITSTATUS(cleared) <= 1) << cleared;
  config::Deployment d = config::deployment_defaults();
  d.default_storage_credential = {kDavUser, kDavPass};
  sync_test::install_deployment_at(file_server.base_url(), d);
  testing_support::ScriptedReply token;
  token.body = "tok-e2e-1";
  file_server.set_reply(token);
  ASSERT_TRUE(webdav.start());
  const fs::path remote = webdav.root() / sync_test::kRemoteSubpath;
  // The server side already holds some files (the tool refuses to set up a pair from an empty side).
  for (int i = 0; i < 5; ++i) {
    write_file(remote / ("welcome" + std::to_string(i) + ".txt"), "hello " + std::to_string(i));
  }

  EXPECT_EQ(call("check_existing_session"), nullptr);

  EXPECT_EQ(call("login", {{"username", kUser}, {"password", "pw"}}).dump(),
            R"({"ok":true,"error":null,"username":"ann@example.com"})");
  EXPECT_EQ(auth::get_stored_token(kUser), "tok-e2e-1");
  EXPECT_EQ(call("remember_user", {{"username", kUser}}), nullptr);

  json::Value settings = call("get_settings");
  EXPECT_EQ(settings["remembered_username"], kUser);
  EXPECT_EQ(settings["folder_confirmed"], false);

  const fs::path local = home.home() / "My Cloud";
  EXPECT_EQ(call("choose_sync_folder", {{"path", local.string()}}), nullptr);
  settings = call("get_settings");
  EXPECT_EQ(settings["sync_folder"], local.string());
  EXPECT_EQ(settings["folder_confirmed"], true);

  json::Value credential = call("get_storage_credential");
  EXPECT_EQ(credential.dump(), json::Value({{"user", kDavUser}, {"pass", kDavPass}}).dump());

  // The one file server serves both sign-in and storage in production; here they are two loopback servers,
  // so the base address moves to the storage server once sign-in is done.
  sync_test::install_deployment_at(webdav.base_url(), d);
  state->engine_step = 20ms;
  ASSERT_EQ(call("start_sync", {{"webdavUser", credential["user"]}, {"webdavPass", credential["pass"]}}), nullptr);
  json::Value status = poll_status_until([](const json::Value& s) { return has_status(s, "synced"); });
  ASSERT_EQ(status["status"], "synced");
  EXPECT_TRUE(status["last_sync_at"].is_number());
  EXPECT_EQ(read_file(local / "welcome3.txt"), "hello 3");

  write_file(local / "from-desk.txt", "written locally");
  poll_status_until([&](const json::Value&) { return read_file(remote / "from-desk.txt") == "written locally"; });
  EXPECT_EQ(read_file(remote / "from-desk.txt"), "written locally");

  EXPECT_EQ(call("pause_sync"), nullptr);
  EXPECT_EQ(poll_status_until([](const json::Value& s) { return has_status(s, "paused"); })["status"], "paused");
  write_file(local / "while-paused.txt", "waited");
  EXPECT_EQ(call("resume_sync"), nullptr);
  poll_status_until([&](const json::Value& s) {
    return has_status(s, "synced") && read_file(remote / "while-paused.txt") == "waited";
  });
  EXPECT_EQ(read_file(remote / "while-paused.txt"), "waited");

  // Every change reached the page as an event, too.
  bool saw_synced_event = false;
  for (const auto& [event, payload] : shell.emitted()) {
    EXPECT_EQ(event, "sync-status-changed");
    saw_synced_event = saw_synced_event || payload.find(R"("status":"synced")") != std::string::npos;
  }
  EXPECT_TRUE(saw_synced_event);

  std::weak_ptr<rclone_manager::RcloneManager> engine = sync_test::engine_in(*state);
  ASSERT_FALSE(engine.expired());
  EXPECT_EQ(call("logout"), nullptr);
  // The loop lets go of its engine when it ends.
  EXPECT_TRUE(sync_test::wait_until_released(engine));
  EXPECT_EQ(call("get_sync_status")["status"], "offline");
  EXPECT_EQ(auth::get_stored_token(kUser), std::nullopt);
  EXPECT_EQ(call("check_existing_session"), nullptr);
  EXPECT_EQ(call("get_settings")["remembered_username"], nullptr);
}

}  // namespace
