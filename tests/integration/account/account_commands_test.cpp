// The account's command bodies against the real Secret Service, a real settings file in a private home and
// a loopback stand-in for the file server.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "auth/credential_store.h"
#include "commands/account_commands.h"
#include "config/settings.h"
#include "json/json.h"
#include "rclone_manager/rclone_manager.h"
#include "support/fault_credential_backend.h"
#include "support/login_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::literals;
using testing_support::ScriptedReply;

// Each test gets a private home for the settings file and a loopback sign-in server installed as
// the API base, so the commands' requests reach it, plus an AppState to sign in through.
class Account : public ::testing::Test {
 protected:
  Account() { server.install_as_api_base(); }

  // Reads the signed-in name under the same mutex the commands use, returning a copy so the lock
  // is released before the caller compares it.
  std::optional<std::string> signed_in_user() {
    std::lock_guard lock(state.current_user.mutex);
    return state.current_user.name;
  }

  void remember(const std::string& name) { commands::remember_user(name); }

  testing_support::NoProxy no_proxy_;
  testing_support::ScopedHome home;
  testing_support::LoginServer server;
  commands::AppState state;
};

TEST_F(Account, SignInOutcomes) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::optional<std::string> error;    // none: success
    std::optional<std::string> stored;   // the token in the store afterwards
  };
  // Maps status and body to results. 401 and 403 give the wrong-password text whatever the body.
  // Other non-2xx statuses give the standard reason phrase, not the server's (404 "Gone Fishing"
  // still reads "Not Found"), and a 302 without Location is not followed. A 2xx body that is
  // empty, blank even after charset decoding, or cut short of its Content-Length is unexpected. A
  // token is stored as sent, blanks included, except that a byte-order mark is dropped, UTF-16LE
  // is converted, and bytes that are not valid UTF-8 become fffd.
  const Case cases[] = {
      {"401", {.status = 401, .reason = "Nope", .body = "tok"}, "Incorrect email or password.", std::nullopt},
      {"403", {.status = 403, .body = "tok"}, "Incorrect email or password.", std::nullopt},
      {"404", {.status = 404, .reason = "Gone Fishing"}, "Server error (404 Not Found). Please try again shortly.",
       std::nullopt},
      {"500", {.status = 500}, "Server error (500 Internal Server Error). Please try again shortly.", std::nullopt},
      {"599", {.status = 599}, "Server error (599 <unknown status code>). Please try again shortly.", std::nullopt},
      {"302 without a Location", {.status = 302}, "Server error (302 Found). Please try again shortly.",
       std::nullopt},
      {"200 empty", {.status = 200}, "Unexpected response from server.", std::nullopt},
      {"204 empty", {.status = 204, .content_length = false}, "Unexpected response from server.", std::nullopt},
      {"200 blanks", {.status = 200, .body = " \r\n\t\n  "}, "Unexpected response from server.", std::nullopt},
      {"200 Unicode blanks", {.status = 200, .body = "\xC2\xA0\xE3\x80\x80\n"}, "Unexpected response from server.",
       std::nullopt},
      {"200 UTF-16 blanks", {.status = 200, .headers = {"Content-Type: text/plain; charset=utf-16le"},
       .body = " \x00\n\x00"s}, "Unexpected response from server.", std::nullopt},
      {"body cut short", {.raw = "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\ntok"},
       "Unexpected response from server.", std::nullopt},
      {"token", {.status = 200, .body = "tok-123"}, std::nullopt, "tok-123"},
      {"ends in a line feed", {.status = 200, .body = "tok\n"}, std::nullopt, "tok\n"},
      {"blanks around it", {.status = 201, .body = "  tok \r\n"}, std::nullopt, "  tok \r\n"},
      {"byte-order mark", {.status = 200, .body = "\xEF\xBB\xBFtok"}, std::nullopt, "tok"},
      {"UTF-16LE", {.status = 200, .headers = {"Content-Type: text/plain; charset=utf-16le"},
       .body = "t\x00\xF6\x00k\x00"s}, std::nullopt, "tök"},
      {"unknown charset", {.status = 299, .headers = {"Content-Type: text/plain; charset=klingon"},
       .body = "t\xFFk"}, std::nullopt, "t" + fffd + "k"},
      {"no Content-Type", {.status = 200, .body = "t\xC3k"}, std::nullopt, "t" + fffd + "k"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string user = "sign-in-" + std::to_string(row++) + "@example.com";
    auth::clear_token(user);
    // A fresh state per row, so a success in one row leaves no signed-in user for a failing row to
    // be compared against.
    commands::AppState fresh;
    server.set_reply(c.reply);

    auth::LoginResult result = commands::login(fresh, user, "pw");

    if (c.error) {
      EXPECT_EQ(result, (auth::LoginResult{false, c.error, std::nullopt}));
      EXPECT_EQ(fresh.current_user.name, std::nullopt);
    } else {
      EXPECT_EQ(result, (auth::LoginResult{true, std::nullopt, user}));
      EXPECT_EQ(fresh.current_user.name, user);
    }
    // Failing rows must leave no token at all; the clear_token before the call is what makes that
    // check meaningful.
    EXPECT_EQ(auth::get_stored_token(user), c.stored);
    auth::clear_token(user);
  }
  // Checked once after all rows: sign-in alone, whether it succeeds or fails, never creates the
  // settings file.
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "settings.json")) << "sign-in never writes settings";
}

TEST_F(Account, SignInKeepsTheNameAsGivenAndALaterOneReplacesTheToken) {
  // The name keeps its blanks and case throughout, a second success overwrites the token, and a
  // later 401 leaves the second token in place.
  const std::string user = "  Ann.Example@Example.COM ";
  server.set_reply({.status = 200, .body = "first"});
  auth::LoginResult first = commands::login(state, user, "pw");
  EXPECT_EQ(json::compact(auth::to_json(first)),
            R"({"ok":true,"error":null,"username":"  Ann.Example@Example.COM "})");
  EXPECT_EQ(auth::get_stored_token(user), "first");

  server.set_reply({.status = 200, .body = "second"});
  EXPECT_TRUE(commands::login(state, user, "pw").ok);
  EXPECT_EQ(auth::get_stored_token(user), "second");

  server.set_reply({.status = 401});
  EXPECT_EQ(json::compact(auth::to_json(commands::login(state, user, "wrong"))),
            R"({"ok":false,"error":"Incorrect email or password.","username":null})");
  EXPECT_EQ(auth::get_stored_token(user), "second") << "a failed sign-in leaves the stored session alone";
  auth::clear_token(user);
}

TEST_F(Account, AFailingCredentialStoreAtSignIn) {
  testing_support::FaultCredentialStore store;
  // With the store failing every write, the whole sign-in fails even though the server accepted
  // it. The store's text is appended to the message, the write is tried exactly once, and nobody
  // is left signed in.
  store.state().fail_write = "Cannot create an item in a locked collection";
  server.set_reply({.status = 200, .body = "tok"});

  auth::LoginResult result = commands::login(state, "ann", "pw");

  EXPECT_EQ(result, (auth::LoginResult{false,
                                        "Login succeeded but couldn't save session securely: Cannot create an item "
                                        "in a locked collection",
                                        std::nullopt}));
  EXPECT_EQ(store.state().write_attempts, 1);
  EXPECT_EQ(signed_in_user(), std::nullopt);
}

TEST_F(Account, SessionCheckSendsNothingWithoutRememberedUserOrToken) {
  // No settings file at all.
  EXPECT_EQ(commands::check_existing_session(state), std::nullopt);

  // A settings file whose remembered user is null.
  config::Settings settings = config::Settings::load();
  settings.remembered_username.reset();
  // Writes a settings file whose remembered user is null, the second of the three setups.
  ASSERT_TRUE(settings.save().ok());
  EXPECT_EQ(commands::check_existing_session(state), std::nullopt);

  // A remembered user without a stored token.
  auth::clear_token("nobody@example.com");
  remember("nobody@example.com");
  EXPECT_EQ(commands::check_existing_session(state), std::nullopt);

  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(signed_in_user(), std::nullopt);
}

TEST_F(Account, ATokenEndingInALineFeedIsStoredButNeverSent) {
  // The sign-in stores the token with its line feed unchanged. A token a header cannot carry is
  // never sent, though, so the later check gives up locally.
  const std::string user = "line-feed@example.com";
  server.set_reply({.status = 200, .body = "tok\n"});
  ASSERT_TRUE(commands::login(state, user, "pw").ok);
  remember(user);

  // A new state stands for the next program start, with nobody signed in yet.
  commands::AppState next_start;
  EXPECT_EQ(commands::check_existing_session(next_start), std::nullopt);
  EXPECT_EQ(server.request_count(), 1u) << "only the sign-in went out";
  EXPECT_EQ(auth::get_stored_token(user), "tok\n");
  auth::clear_token(user);
}

TEST_F(Account, ARefusedSessionChangesNothing) {
  // A 401 on the check is a refusal: the stale token went out unchanged in X-Auth, and the
  // settings file, the stored token and the signed-in user all stay as they were.
  const std::string user = "refused@example.com";
  ASSERT_TRUE(auth::store_token(user, "stale").ok());
  remember(user);
  // Compares the raw file text rather than parsed settings, so any change to formatting or to any
  // field would show.
  const std::string settings_before = testing_support::read_file(config::settings_path());
  server.set_reply({.status = 401, .body = "expired"});

  EXPECT_EQ(commands::check_existing_session(state), std::nullopt);

  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].header("X-Auth"), "stale");
  EXPECT_EQ(testing_support::read_file(config::settings_path()), settings_before);
  EXPECT_EQ(auth::get_stored_token(user), "stale");
  EXPECT_EQ(signed_in_user(), std::nullopt);
  auth::clear_token(user);
}

TEST_F(Account, AnAcceptedSessionRepliesTheRememberedName) {
  const std::string user = "accepted@example.com";
  ASSERT_TRUE(auth::store_token(user, "good").ok());
  remember(user);
  // Both ends of the 2xx range count as accepted. The name returned is always the remembered one,
  // never the reply body's.
  for (int status : {204, 299}) {
    server.set_reply({.status = status, .body = "someone-else@example.com"});
    commands::AppState fresh;
    EXPECT_EQ(commands::check_existing_session(fresh), user) << status;
    EXPECT_EQ(fresh.current_user.name, user) << status;
  }
  auth::clear_token(user);
}

TEST_F(Account, SessionCheckGivesUpAboutEightSecondsAfterSending) {
  const std::string user = "slow@example.com";
  ASSERT_TRUE(auth::store_token(user, "tok").ok());
  remember(user);
  // The server never answers. Bounds of 7.5 to 10 seconds around the eight-second limit leave room
  // for scheduling, and a timeout is not a refusal, so the token stays.
  server.set_reply({.never_answer = true});

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(commands::check_existing_session(state), std::nullopt);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(elapsed, 7.5);
  EXPECT_LE(elapsed, 10.0);
  EXPECT_EQ(auth::get_stored_token(user), "tok");
  auth::clear_token(user);
}

TEST_F(Account, RememberUserStoresTheNameAsGivenAndTouchesNothingElse) {
  config::Settings before = config::Settings::load();
  before.remote_subpath = "Team";
  before.folder_confirmed = true;
  ASSERT_TRUE(before.save().ok());

  remember("");
  config::Settings after = config::Settings::load();
  // An empty name is stored as an empty string, not as null. Resetting it on after then leaves
  // every other field equal to before.
  EXPECT_EQ(after.remembered_username, std::optional<std::string>(""));
  after.remembered_username.reset();
  EXPECT_EQ(after, before);

  remember("Bob ");
  EXPECT_EQ(config::Settings::load().remembered_username, "Bob ");
  const std::string file = testing_support::read_file(config::settings_path());
  // Remembering the same name again must leave the file byte for byte the same.
  remember("Bob ");
  EXPECT_EQ(testing_support::read_file(config::settings_path()), file);
}

// Adds settings and a started engine as a user who has used the program would have them, for the
// sign-out tests.
class Logout : public Account {
 protected:
  // Settings as after some use: a confirmed folder, a sub-path, a paused engine.
  config::Settings used_settings() {
    config::Settings s = config::Settings::load();
    s.sync_folder = (home.home() / "Sync").string();
    s.remote_subpath = "Team/Docs";
    s.paused = true;
    s.autostart_enabled = false;
    s.folder_confirmed = true;
    return s;
  }

  std::shared_ptr<rclone_manager::RcloneManager> running_engine() {
    // Paused from the start, so that it never runs a pass.
    auto engine = std::make_shared<rclone_manager::RcloneManager>((home.home() / "Sync").string(), "Team/Docs",
                                                                  rclone_manager::step_sleeper(std::chrono::milliseconds(2)));
    engine->pause();
    EXPECT_TRUE(engine->start([](const rclone_manager::SyncState&) {}).ok());
    // Placed in the shared manager slot under its mutex, which is where the sign-out tests expect
    // logout to find and clear the engine.
    std::lock_guard lock(state.manager_slot->mutex);
    state.manager_slot->manager = engine;
    return engine;
  }
};

TEST_F(Logout, AfterSignInStopsTheEngineDeletesTheTokenAndForgetsTheUser) {
  const std::string user = "logout@example.com";
  ASSERT_TRUE(used_settings().save().ok());
  server.set_reply({.status = 200, .body = "session"});
  ASSERT_TRUE(commands::login(state, user, "pw").ok);
  remember(user);
  auto engine = running_engine();
  // The expected settings are the saved ones minus the remembered name, so sign-out must leave the
  // folder, sub-path, paused and autostart values as used_settings set them.
  config::Settings expected = config::Settings::load();
  expected.remembered_username.reset();

  commands::logout(state);

  EXPECT_EQ(state.manager_slot->manager, nullptr);
  EXPECT_FALSE(engine->is_running());
  EXPECT_TRUE(engine->is_paused()) << "the paused flag is not touched";
  EXPECT_EQ(signed_in_user(), std::nullopt);
  EXPECT_EQ(auth::get_stored_token(user), std::nullopt);
  EXPECT_EQ(config::Settings::load(), expected);

  // A second sign-out finds nothing to stop or delete and changes nothing.
  commands::logout(state);
  EXPECT_EQ(state.manager_slot->manager, nullptr);
  EXPECT_EQ(config::Settings::load(), expected);

  // The next start shows the sign-in view without asking the server.
  EXPECT_EQ(commands::check_existing_session(state), std::nullopt);
  // Still one request, the sign-in, because the token is gone and the remembered name with it.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(Logout, AfterASessionCheckDeletesThatUsersToken) {
  // A user restored by the session check counts as signed in, so sign-out deletes that user's
  // token as well.
  const std::string user = "checked@example.com";
  ASSERT_TRUE(auth::store_token(user, "kept-from-last-time").ok());
  remember(user);
  server.set_reply({.status = 200});
  ASSERT_EQ(commands::check_existing_session(state), user);

  commands::logout(state);

  EXPECT_EQ(auth::get_stored_token(user), std::nullopt);
  EXPECT_EQ(config::Settings::load().remembered_username, std::nullopt);
}

TEST_F(Logout, WithNobodySignedInKeepsTheTokenAndOnlyForgetsTheUser) {
  // With neither a sign-in nor a session check there is no signed-in user whose token to delete;
  // only the remembered name goes.
  const std::string user = "not-signed-in@example.com";
  ASSERT_TRUE(auth::store_token(user, "tok").ok());
  ASSERT_TRUE(used_settings().save().ok());
  remember(user);
  config::Settings expected = config::Settings::load();
  expected.remembered_username.reset();

  commands::logout(state);

  EXPECT_EQ(auth::get_stored_token(user), "tok");
  EXPECT_EQ(config::Settings::load(), expected);
  auth::clear_token(user);
}

}  // namespace
