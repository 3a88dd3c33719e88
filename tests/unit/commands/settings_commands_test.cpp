// The folder, settings and browser commands, called the way the page calls them.

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "commands/settings_commands.h"
#include "config/deployment.h"
#include "config/home_dir.h"
#include "config/settings.h"
#include "support/shell_double.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using commands::PickedItem;
using testing_support::call_command;
using testing_support::read_file;
using testing_support::reply_error;
using testing_support::reply_value;
using testing_support::ShellDouble;
using testing_support::write_file;

// Each context() gets a new AppState, so nothing in memory carries between calls; only the
// settings file under the scoped home persists.
class SettingsCommands : public ::testing::Test {
 protected:
  commands::CommandContext context() { return {shell.handle(), std::make_shared<commands::AppState>()}; }

  // Saves and returns a record with a username and a sub-path set; EXPECT reports a failed save
  // without stopping the test.
  static config::Settings saved_settings_with_user() {
    config::Settings s = config::Settings::default_();
    s.remembered_username = "ann@example.com";
    s.remote_subpath = "TEAM";
    EXPECT_TRUE(s.save().ok());
    return s;
  }

  testing_support::ScopedHome home;
  ShellDouble shell;
};

TEST_F(SettingsCommands, GetSettingsRepliesTheStoredRecordInFieldOrder) {
  config::Settings stored = saved_settings_with_user();
  json::Value v = reply_value(call_command(context(), "get_settings", json::Value::object()));
  // Comparing dumps, not values, makes the key order part of the check.
  EXPECT_EQ(v.dump(), config::to_json(stored).dump());
  // The first key of the reply is the record's first field.
  EXPECT_EQ(v.begin().key(), "remembered_username");
}

TEST_F(SettingsCommands, ChooseSyncFolderCreatesStoresAndConfirmsThePathAsGiven) {
  const std::string base = home.home().string();
  fs::create_directories(base + "/existing");
  struct Case {
    const char* name;
    std::string path;
    std::string folder_to_exist;
  } cases[] = {
      {"existing folder", base + "/existing", base + "/existing"},
      {"missing parents", base + "/new/deeper/folder", base + "/new/deeper/folder"},
      // Stored as received: not made absolute, not tidied.
      {"untidy path", base + "/a/./b/../c/", base + "/a/c"},
      // Nothing to create; the empty text is what the user confirmed.
      {"empty path", "", base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resaving before each case sets the folder fields back to defaults, so each case starts from
    // the same record.
    config::Settings before = saved_settings_with_user();
    EXPECT_EQ(reply_value(call_command(context(), "choose_sync_folder", {{"path", c.path}})), nullptr);
    // The folder the OS makes can differ from the text: the untidy path yields base/a/c, and the
    // empty path needs no new folder because the home already exists.
    EXPECT_TRUE(fs::is_directory(c.folder_to_exist));
    config::Settings expected = before;
    // Only sync_folder and folder_confirmed may differ from the record saved before the call.
    expected.sync_folder = c.path;
    expected.folder_confirmed = true;
    EXPECT_EQ(config::Settings::load(), expected);
  }
}

TEST_F(SettingsCommands, ChooseSyncFolderFailureLeavesSettingsFileAlone) {
  write_file(home.home() / "a-file", "x");
  struct Case {
    const char* name;
    std::string path;
    const char* error;
  } cases[] = {
      {"file at the path", (home.home() / "a-file").string(), "Couldn't create that folder: File exists (os error 17)"},
      {"file as a parent", (home.home() / "a-file/sub").string(),
       "Couldn't create that folder: Not a directory (os error 20)"},
      // The OS would see only "…/cut" and make a folder the user never chose.
      {"NUL inside the path", (home.home() / "cut").string() + std::string("\0tail", 5),
       "Couldn't create that folder: The path contains a NUL byte"},
  };
  // Saved once; the captured bytes are compared after every failure.
  saved_settings_with_user();
  const std::string settings_bytes = read_file(config::settings_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reply_error(call_command(context(), "choose_sync_folder", {{"path", c.path}})), c.error);
    // The settings file is unchanged to the byte after each failed call.
    EXPECT_EQ(read_file(config::settings_path()), settings_bytes);
  }
  // The NUL case created no folder at the part of the path before the NUL.
  EXPECT_FALSE(fs::exists(home.home() / "cut"));
}

TEST_F(SettingsCommands, ChooseSyncFolderOverInvalidSettingsKeepsOnlyTheNewFolder) {
  // A truncated JSON record that cannot be parsed, so loading falls back to defaults.
  write_file(config::settings_path(), R"({"remembered_username": "ann", "sync_folder": )");
  const std::string folder = (home.home() / "chosen").string();
  // Called directly rather than through dispatch.
  ASSERT_TRUE(commands::choose_sync_folder(folder).ok());
  // The username in the broken file is lost: the result is the defaults plus the new folder.
  config::Settings expected = config::Settings::default_();
  expected.sync_folder = folder;
  expected.folder_confirmed = true;
  EXPECT_EQ(config::Settings::load(), expected);
}

TEST_F(SettingsCommands, ChooseSyncFolderSaveFailureIsTheSaveErrorAndTheFolderStays) {
  // A folder where the settings file should be: loading falls back to defaults, saving cannot replace it.
  fs::create_directories(config::settings_path() / "blocker");
  // The error text from a plain default save is obtained first, because choose_sync_folder must
  // return exactly that text.
  const std::string save_error = config::Settings::default_().save().error();
  // Makes sure the blocker really makes saving fail, so the comparison below is not between two
  // empty texts.
  ASSERT_FALSE(save_error.empty());
  const std::string folder = (home.home() / "kept").string();
  EXPECT_EQ(commands::choose_sync_folder(folder).error(), save_error);
  // The folder is created before the save is attempted and stays after the save fails.
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(SettingsCommands, OpenSyncFolderMakesTheFolderAndHandsItToTheOpener) {
  // The default folder, a fixed name directly under the home.
  const fs::path default_folder = home.home() / "Korrin Tarvine Cloud";
  // Before any choice: the proposed folder, confirmed or not.
  EXPECT_EQ(reply_value(call_command(context(), "open_sync_folder", json::Value::object())), nullptr);
  // Opening before any choice created the default folder.
  EXPECT_TRUE(fs::is_directory(default_folder));

  // Deleted by the user meanwhile: made again, empty.
  const fs::path chosen = home.home() / "docs/cloud";
  ASSERT_TRUE(commands::choose_sync_folder(chosen.string()).ok());
  // Removes the chosen folder together with its parent, so opening must create both again.
  fs::remove_all(home.home() / "docs");
  EXPECT_TRUE(commands::open_sync_folder(shell.handle()).ok());
  EXPECT_TRUE(fs::is_directory(chosen));
  // The recreated folder is empty: nothing was restored into it.
  EXPECT_TRUE(fs::is_empty(chosen));

  // The opener got both folders in call order, the default first.
  EXPECT_EQ(shell.opened(), (std::vector<std::string>{default_folder.string(), chosen.string()}));
}

TEST_F(SettingsCommands, OpenSyncFolderFailures) {
  write_file(home.home() / "a-file", "x");
  config::Settings s = config::Settings::default_();
  // The configured folder is a regular file, so it cannot be created.
  s.sync_folder = (home.home() / "a-file").string();
  ASSERT_TRUE(s.save().ok());
  // No prefix here, unlike choose_sync_folder.
  EXPECT_EQ(commands::open_sync_folder(shell.handle()).error(), "File exists (os error 17)");
  // When the folder cannot be made, the opener is never called.
  EXPECT_TRUE(shell.opened().empty());

  s.sync_folder = (home.home() / "fine").string();
  ASSERT_TRUE(s.save().ok());
  // set_open_error makes the opener fail, and its message is returned unchanged.
  shell.set_open_error("no file manager");
  EXPECT_EQ(commands::open_sync_folder(shell.handle()).error(), "no file manager");
}

TEST_F(SettingsCommands, OpenSyncFolderWithoutHomeOrFolderCreatesNothing) {
  // An empty working folder, so any folder made from a relative path would show up in it.
  testing_support::TempDir cwd;
  const fs::path old_cwd = fs::current_path();
  fs::current_path(cwd.path());
  testing_support::EnvGuard no_home("HOME", std::nullopt);
  // With HOME unset and the account lookup finding nothing, there is no home from which to derive
  // a default folder.
  config::set_account_home_lookup([]() -> std::optional<fs::path> { return std::nullopt; });

  // Precondition: without a home the loaded settings name no folder.
  ASSERT_FALSE(config::Settings::load().sync_folder.has_value());
  EXPECT_EQ(reply_error(call_command(context(), "open_sync_folder", json::Value::object())),
            "No sync folder configured");
  EXPECT_TRUE(shell.opened().empty());
  // Nothing was opened and nothing was created in the working folder.
  EXPECT_TRUE(fs::is_empty(cwd.path()));

  // Restores the lookup hook and the working folder for the tests that follow.
  config::set_account_home_lookup(nullptr);
  fs::current_path(old_cwd);
}

TEST_F(SettingsCommands, OpenWebAppOpensTheBaseAddressExactly) {
  config::Deployment d = config::deployment_defaults();
  d.api_base = "https://files.example.test";
  config::install_deployment(d);
  EXPECT_EQ(reply_value(call_command(context(), "open_web_app", json::Value::object())), nullptr);
  EXPECT_EQ(shell.opened(), std::vector<std::string>{"https://files.example.test"});

  // An opener failure is returned as the reply error, unchanged.
  shell.set_open_error("no browser");
  EXPECT_EQ(reply_error(call_command(context(), "open_web_app", json::Value::object())), "no browser");
}

// Bytes that are not UTF-8 come back replaced; a cancel, a URL-form item and a callback dropped
// without a call all reply null.
TEST_F(SettingsCommands, PickSyncFolderRepliesOnlyAPathAndStoresNothing) {
  struct Case {
    const char* name;
    ShellDouble::Pick mode;
    std::optional<PickedItem> item;
    json::Value reply;
  } cases[] = {
      {"path", ShellDouble::Pick::answer, PickedItem{PickedItem::Kind::path, "/home/ann/My Cloud"},
       "/home/ann/My Cloud"},
      {"path with bytes that are not UTF-8", ShellDouble::Pick::answer,
       PickedItem{PickedItem::Kind::path, "/home/ann/caf\xE9-\xFF"}, "/home/ann/caf\xEF\xBF\xBD-\xEF\xBF\xBD"},
      {"cancel", ShellDouble::Pick::answer, std::nullopt, nullptr},
      {"URL form", ShellDouble::Pick::answer, PickedItem{PickedItem::Kind::url, "file:///home/ann/x"}, nullptr},
      {"callback dropped uncalled", ShellDouble::Pick::drop, std::nullopt, nullptr},
  };
  saved_settings_with_user();
  // The exact bytes of the settings file are kept to show that picking writes nothing.
  const std::string settings_bytes = read_file(config::settings_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the pick mode and the item the double answers with for this case.
    shell.set_pick(c.mode, c.item);
    EXPECT_EQ(reply_value(call_command(context(), "pick_sync_folder", json::Value::object())), c.reply);
  }
  EXPECT_EQ(read_file(config::settings_path()), settings_bytes);
  // One title per pick call, all the same text.
  EXPECT_EQ(shell.pick_titles(), std::vector<std::string>(std::size(cases), "Choose your Korrin Cloud folder"));
}

TEST_F(SettingsCommands, PickSyncFolderWaitsForAnAnswerFromAnotherThread) {
  // The dialog answers on a thread of its own, twice; the first answer counts. A second picker is dropped
  // on such a thread without an answer.
  commands::AppHandle app;
  std::vector<std::thread> dialogs;
  app.pick_folder = [&dialogs](const std::string&, commands::PickDone done) {
    dialogs.emplace_back([done = std::move(done)] {
      done(PickedItem{PickedItem::Kind::path, "/first"});
      done(PickedItem{PickedItem::Kind::path, "/second"});
    });
  };
  // The first answer is the result; the second call of done changes nothing.
  EXPECT_EQ(commands::pick_sync_folder(app), "/first");

  app.pick_folder = [&dialogs](const std::string&, commands::PickDone done) {
    // The callback is destroyed without being called, and the pick resolves to nullopt.
    dialogs.emplace_back([done = std::move(done)]() mutable { done = nullptr; });
  };
  EXPECT_EQ(commands::pick_sync_folder(app), std::nullopt);
  // The threads are joined only after both picks have returned, so each has finished with its
  // callback.
  for (auto& t : dialogs) t.join();
}

}  // namespace
