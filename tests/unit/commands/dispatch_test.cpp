// How page calls are matched and how their arguments are read, before any body runs.

#include <filesystem>

#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "config/deployment.h"
#include "config/settings.h"
#include "rclone_manager/rclone_manager.h"
#include "support/shell_double.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::call_command;
using testing_support::reply_error;
using testing_support::reply_value;

// Same fixture shape as the other command tests: every context() shares one ShellDouble handle and
// one AppState.
class Dispatch : public ::testing::Test {
 protected:
  commands::CommandContext context() { return {shell.handle(), state}; }

  testing_support::ScopedHome home;
  testing_support::ShellDouble shell;
  std::shared_ptr<commands::AppState> state = std::make_shared<commands::AppState>();
};

// Names must match the table exactly: case, surrounding blanks, near spellings, the empty name, a
// shell-style name and a trailing newline are all declined.
TEST_F(Dispatch, NamesOutsideTheTableAreNotHandledAndNeverReplied) {
  const char* misses[] = {"Login", "login ", " login", "LOGIN", "get_settings2", "get_setting", "", "start-sync",
                          "startSync", "plugin:dialog|open", "get_settings\n"};
  testing_support::ReplyLog log;
  for (std::size_t i = 0; i < std::size(misses); ++i) {
    SCOPED_TRACE(misses[i]);
    EXPECT_FALSE(commands::dispatch_command(context(), misses[i], json::Value::object(), log.reply_to(i)));
  }
  // A name with a NUL after a real one is no match either.
  EXPECT_FALSE(commands::dispatch_command(context(), std::string("login\0x", 7), json::Value::object(),
                                          log.reply_to(99)));
  // A total of zero shows that no reply callback ran for any declined name, including the one at
  // slot 99.
  EXPECT_EQ(log.total(), 0u);
}

// Each case gives a command, its arguments and the exact error text, which has the form "invalid
// args `key` for command `name`: reason".
TEST_F(Dispatch, ArgumentErrorsNameCommandAndKeyAndRunNothing) {
  struct Case {
    const char* command;
    json::Value args;
    const char* error;
  } cases[] = {
      {"choose_sync_folder", json::Value::object(),
       "invalid args `path` for command `choose_sync_folder`: missing required key"},
      {"choose_sync_folder", {{"path", nullptr}},
       "invalid args `path` for command `choose_sync_folder`: expected a string, got null"},
      {"choose_sync_folder", {{"path", 7}},
       "invalid args `path` for command `choose_sync_folder`: expected a string, got a number"},
      {"choose_sync_folder", {{"path", json::Value::array({"/x"})}},
       "invalid args `path` for command `choose_sync_folder`: expected a string, got an array"},
      {"choose_sync_folder", {{"Path", "/x"}},
       "invalid args `path` for command `choose_sync_folder`: missing required key"},
      // Arguments that are not an object hold no keys.
      {"choose_sync_folder", json::Value::array({"/x"}),
       "invalid args `path` for command `choose_sync_folder`: missing required key"},
      {"start_sync", {{"webdav_user", "u"}, {"webdavPass", "p"}},
       "invalid args `webdavUser` for command `start_sync`: missing required key"},
      {"start_sync", json::Value::object(), "invalid args `webdavUser` for command `start_sync`: missing required key"},
      {"start_sync", {{"webdavUser", "u"}, {"webdavPass", false}},
       "invalid args `webdavPass` for command `start_sync`: expected a string, got a boolean"},
      {"login", {{"password", "pw"}}, "invalid args `username` for command `login`: missing required key"},
      {"login", {{"username", "ann"}, {"password", json::Value::object()}},
       "invalid args `password` for command `login`: expected a string, got an object"},
      {"remember_user", {{"username", 1.5}},
       "invalid args `username` for command `remember_user`: expected a string, got a number"},
  };
  for (const Case& c : cases) {
    // The dumped arguments tell apart the trace lines of cases that share a command.
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(reply_error(call_command(context(), c.command, c.args)), c.error);
  }
  // Nothing was read, written or started.
  EXPECT_FALSE(fs::exists(config::settings_path()));
  // No rclone.conf in the data folder shows that start_sync stopped before writing any
  // configuration.
  EXPECT_FALSE(fs::exists(home.data_dir() / "rclone.conf"));
  // An empty slot and no current user show that neither start_sync nor login ran past their
  // arguments.
  EXPECT_EQ(state->manager_slot->manager, nullptr);
  EXPECT_FALSE(state->current_user.name.has_value());
  // The shell was never asked to open anything.
  EXPECT_TRUE(shell.opened().empty());
}

TEST_F(Dispatch, ArgumentsACommandDoesNotReadAreIgnored) {
  config::Settings stored = config::Settings::default_();
  stored.remembered_username = "ann";
  // A saved record with a username gives get_settings something other than defaults to reply.
  ASSERT_TRUE(stored.save().ok());
  // Keys named like the context's members, plus a `path` of the wrong type; commands that read
  // none of them must ignore them all.
  const json::Value noise = {{"path", 3},
                             {"app", {{"open", "x"}}},
                             {"state", {{"manager_slot", nullptr}, {"current_user", "mallory"}}},
                             {"anything", json::Value::array({1, 2})}};
  EXPECT_EQ(reply_value(call_command(context(), "get_settings", noise)).dump(), config::to_json(stored).dump());
  // Even a bare string as arguments is accepted by a command that reads no keys.
  EXPECT_EQ(reply_value(call_command(context(), "get_settings", "not even an object")).dump(),
            config::to_json(stored).dump());
  // No engine is in the slot, so the status is the default record.
  EXPECT_EQ(reply_value(call_command(context(), "get_sync_status", noise)),
            rclone_manager::to_json(rclone_manager::SyncState{}));

  // `app` and `state` among the page's keys reach neither the services nor the shared state.
  config::Deployment d = config::deployment_defaults();
  d.api_base = "https://files.example.test";
  config::install_deployment(d);
  // The opener is called exactly once, with the configured base and nothing taken from the
  // arguments.
  EXPECT_EQ(reply_value(call_command(context(), "open_web_app", noise)), nullptr);
  EXPECT_EQ(shell.opened(), std::vector<std::string>{"https://files.example.test"});
  const std::string folder = (home.home() / "chosen").string();
  json::Value with_extras = noise;
  // Only `path` is replaced with a valid string; the rest of the noise stays and is ignored by
  // choose_sync_folder.
  with_extras["path"] = folder;
  EXPECT_EQ(reply_value(call_command(context(), "choose_sync_folder", with_extras)), nullptr);
  EXPECT_EQ(config::Settings::load().sync_folder, folder);
  // pause_sync with no engine succeeds and creates none, whatever the `state` key in the arguments
  // holds.
  EXPECT_EQ(reply_value(call_command(context(), "pause_sync", noise)), nullptr);
  EXPECT_EQ(state->manager_slot->manager, nullptr);
  EXPECT_FALSE(state->current_user.name.has_value());
}

TEST_F(Dispatch, ATaskOutlivesTheCallerAndItsContext) {
  // The shell may drop its own references right after dispatching; the call still completes on live state.
  testing_support::ReplyLog log;
  {
    // A second double and a fresh AppState that exist only inside this block.
    testing_support::ShellDouble shell_gone;
    shell_gone.set_pick(testing_support::ShellDouble::Pick::hold);
    commands::CommandContext ctx{shell_gone.handle(), std::make_shared<commands::AppState>()};
    ASSERT_TRUE(commands::dispatch_command(ctx, "pick_sync_folder", json::Value::object(), log.reply_to(0)));
    ASSERT_TRUE(shell_gone.wait_for_held(1));
    // The status call is dispatched while the picker is still held.
    ASSERT_TRUE(commands::dispatch_command(ctx, "get_sync_status", json::Value::object(), log.reply_to(1)));
  }  // the double cancels its held picker here
  // Both replies arrive after ctx and shell_gone have been destroyed.
  ASSERT_TRUE(log.wait_for_total(2));
  // A picker ended without an answer replies null, the same as a cancel.
  EXPECT_EQ(log.outcome(0).value(), nullptr);
  EXPECT_EQ(log.outcome(1).value()["status"], "offline");
}

}  // namespace
