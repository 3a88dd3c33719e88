#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>

#include "gui/shell/running_program.h"
#include "gui/support/webdriver.h"
#include "support/webdav_server.h"

namespace gui_testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The test-only executable in a folder of the test's own, its deployment pointing at the test's server.
class TraySyncTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session.start()); }

  // Started through a wrapper that records its exit status.
  fs::path install(const std::string& api_base) {
    const auto program = install_test_program(session, api_base);
    const auto wrapper = program.parent_path() / "run-and-record";
    std::ofstream(wrapper) << "#!/bin/sh\n'" << program.string() << "' \"$@\"\necho $? > '" << exit_file().string()
                           << "'\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    return wrapper;
  }
  fs::path exit_file() const { return session.home() / "exit-status"; }

  json invoke(const std::string& cmd, const json& args = json::object()) {
    return driver->await("window.korrin.invoke(" + json(cmd).dump() + ", " + args.dump() + ")");
  }
  std::string sync_status() {
    const auto r = invoke("get_sync_status");
    return r.contains("ok") ? r["ok"]["status"].get<std::string>() : r.dump();
  }
  // The item with the program's menu and its entries; check with ASSERT_NO_FATAL_FAILURE.
  void menu(TrayItem& item, std::vector<MenuEntry>& entries) {
    std::vector<TrayItem> items;
    ASSERT_TRUE(session.wait_for_tray_items(2, items));
    ASSERT_TRUE(wait_until(
        "an item with the 12 entries of the program's menu",
        [&] {
          for (const auto& i : items)
            if (auto e = session.menu_entries(i); e.size() == 12) {
              item = i;
              entries = e;
              return true;
            }
          return false;
        },
        [&] { return session.describe_tray(); }));
  }

  GuiSession session;
  std::unique_ptr<WebDriver> driver;
};

TEST_F(TraySyncTest, PauseAndResumeReachTheRunningEngine) {
  testing_support::WebDavServer dav(session.home() / "server", "dav-user", "dav-pass");
  ASSERT_TRUE(dav.start());
  // The default sync folder, as the page's first-run view would have confirmed it.
  fs::create_directories(session.home() / "Korrin Tarvine Cloud");
  std::ofstream(session.home() / "Korrin Tarvine Cloud" / "a.txt") << "a";
  driver = std::make_unique<WebDriver>(session, std::vector<std::string>{}, std::map<std::string, std::string>{},
                                       install(dav.base_url()));
  ASSERT_TRUE(driver->ok());
  ASSERT_EQ(invoke("start_sync", {{"webdavUser", "dav-user"}, {"webdavPass", "dav-pass"}}), json({{"ok", nullptr}}));
  // The engine has run a pass (its outcome is the engine's business, not the tray's).
  ASSERT_TRUE(wait_until(
      "the engine's first pass to end",
      [&] {
        const auto s = sync_status();
        return s == "synced" || s == "error";
      },
      [&] { return invoke("get_sync_status").dump() + testing_support::read_file(session.data_dir() / "sync.log"); },
      180s));

  TrayItem item;
  std::vector<MenuEntry> entries;
  ASSERT_NO_FATAL_FAILURE(menu(item, entries));
  session.click_menu_entry(item, entries[5].id);  // Pause Sync
  session.click_menu_entry(item, entries[5].id);  // twice: stays paused
  EXPECT_TRUE(wait_until("the engine paused", [&] { return sync_status() == "paused"; }, [&] { return sync_status(); }));
  session.click_menu_entry(item, entries[6].id);  // Resume Sync
  EXPECT_TRUE(wait_until("the engine resumed", [&] { return sync_status() != "paused"; }, [&] { return sync_status(); }));
  // The tray leaves the settings file alone.
  const auto settings = json::parse(testing_support::read_file(session.data_dir() / "settings.json"), nullptr, false);
  EXPECT_TRUE(settings.is_discarded() || settings.value("paused", false) == false);
}

TEST_F(TraySyncTest, QuitEndsWithStatusZeroWhileAPassRuns) {
  // A sync tool whose pass does not end by itself: it records its process id and sleeps.
  const auto bin = session.home() / "bin";
  fs::create_directories(bin);
  const auto pid_file = session.home() / "rclone.pid";
  std::ofstream(bin / "rclone") << "#!/bin/sh\ncase \" $* \" in\n  *' obscure '*) cat >/dev/null; echo obscured ;;\n"
                                   "  *' --help'*) ;;\n"
                                   "  *' bisync '*) echo $$ > '" << pid_file.string() << "'; exec sleep 120 ;;\nesac\n";
  fs::permissions(bin / "rclone", fs::perms::owner_all);
  driver = std::make_unique<WebDriver>(session, std::vector<std::string>{},
                                       std::map<std::string, std::string>{
                                           {"PATH", bin.string() + ":" + std::string(std::getenv("PATH"))}},
                                       install("http://127.0.0.1:9"));
  ASSERT_TRUE(driver->ok());
  ASSERT_EQ(invoke("start_sync", {{"webdavUser", "u"}, {"webdavPass", "p"}}), json({{"ok", nullptr}}));
  ASSERT_TRUE(wait_until(
      "the sync tool's pass to start", [&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; },
      [&] { return invoke("get_sync_status").dump() + testing_support::read_file(session.data_dir() / "sync.log"); }));
  const pid_t tool = std::stoi(testing_support::read_file(pid_file));

  TrayItem item;
  std::vector<MenuEntry> entries;
  ASSERT_NO_FATAL_FAILURE(menu(item, entries));
  session.click_menu_entry(item, entries[11].id);  // Quit
  EXPECT_TRUE(wait_until("the program's exit status",
                         [&] { return fs::exists(exit_file()) && fs::file_size(exit_file()) > 0; }));
  EXPECT_EQ(testing_support::read_file(exit_file()), "0\n");
  // The pass was neither waited for nor stopped: the tool still runs. It was started for this test; end it.
  EXPECT_EQ(::kill(tool, 0), 0);
  ::kill(tool, SIGKILL);
}

}  // namespace
}  // namespace gui_testing
