/*
 * Drives handle_tray_menu with each menu id through a TrayActions whose callbacks log or collect
 * instead of acting, then checks what each id set off.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/tray/tray_menu.h"

namespace shell {
namespace {

TEST(TrayMenu, EachIdStartsItsOwnTaskAndTheOthersDoNothing) {
  std::vector<std::string> log;
  std::vector<std::function<void()>> spawned;
  TrayActions actions;
  actions.show_main_window = [&] { log.push_back("show"); };
  actions.exit = [&](int status) { log.push_back("exit " + std::to_string(status)); };
  // Spawned tasks are kept, not run, so the number each id starts can be counted before they run.
  actions.spawn = [&](std::function<void()> task) { spawned.push_back(std::move(task)); };
  actions.app.open_path = [&](const std::string&) -> util::Status { return util::Error{"not here"}; };
  actions.state = std::make_shared<commands::AppState>();

  struct Case {
    const char* id;
    std::vector<std::string> log;
    std::size_t tasks;
  };
  // Matching is exact: "Quit" and the empty id fall through like unknown ids, with nothing logged
  // and no task started.
  const Case cases[] = {
      {"open", {"show"}, 0},   {"folder", {}, 1}, {"pause", {}, 1},   {"resume", {}, 1}, {"quit", {"exit 0"}, 0},
      {"status", {}, 0},       {"settings", {}, 0}, {"logout", {}, 0}, {"Quit", {}, 0},  {"", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    log.clear();
    spawned.clear();
    handle_tray_menu(actions, c.id);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(spawned.size(), c.tasks);
    // Without an engine the pause and resume tasks find nothing to do; the folder task drops its error.
    for (auto& task : spawned) task();
  }
}

}  // namespace
}  // namespace shell
