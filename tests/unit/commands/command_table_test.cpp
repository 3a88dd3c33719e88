// Every name of the table starts exactly one call that is answered exactly once.

#include <sys/wait.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "config/deployment.h"
#include "support/shell_double.h"
#include "support/temp_dir.h"

namespace {

TEST(CommandTable, EachOfTheFourteenNamesIsAnsweredOnce) {
  testing_support::ScopedHome home;
  testing_support::ShellDouble shell;
  // Another test of the run may have stored a storage credential; this one needs the store without it.
  int cleared = std::system("secret-tool clear service KorrinTarvineCloud account korrin_cloud_storage_credential");
  ASSERT_TRUE(WIFEXITED(cleared) && WEXITSTATUS(cleared) <= 1) << cleared;
  config::Deployment d = config::deployment_defaults();
  d.api_base = "https://files.example.test";
  d.default_storage_credential = {"store-user", "store-pass"};
  config::install_deployment(d);
  commands::CommandContext ctx{shell.handle(), std::make_shared<commands::AppState>()};

  // Empty arguments everywhere: commands that need page texts answer with an argument error (so no sign-in
  // goes out and no sync starts); the others run their bodies against the double and a private home.
  struct Case {
    std::string_view name;
    bool argument_error;
  } cases[] = {
      {"login", true},           {"check_existing_session", false}, {"remember_user", true},
      {"get_storage_credential", false}, {"logout", false},        {"get_settings", false},
      {"choose_sync_folder", true}, {"pick_sync_folder", false},    {"get_sync_status", false},
      {"pause_sync", false},     {"resume_sync", false},            {"open_sync_folder", false},
      {"open_web_app", false},   {"start_sync", true},
  };
  testing_support::ReplyLog log;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(commands::dispatch_command(ctx, std::string(cases[i].name), json::Value::object(), log.reply_to(i)));
  }
  ASSERT_TRUE(log.wait_for_total(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(log.count(i), 1u);
    auto outcome = log.outcome(i);
    if (cases[i].argument_error) {
      EXPECT_FALSE(outcome.ok());
      EXPECT_TRUE(outcome.error().starts_with("invalid args `")) << outcome.error();
    } else {
      EXPECT_TRUE(outcome.ok()) << outcome.error();
    }
  }
  EXPECT_EQ(log.outcome(1).value(), nullptr);  // nobody remembered
  EXPECT_EQ(log.outcome(3).value(), json::Value({{"user", "store-user"}, {"pass", "store-pass"}}));
  EXPECT_EQ(log.outcome(3).value().dump(), R"({"user":"store-user","pass":"store-pass"})");
  EXPECT_EQ(log.outcome(7).value(), nullptr);  // the double's picker cancels
  EXPECT_EQ(log.outcome(8).value()["status"], "offline");
}

}  // namespace
