// A program that quits in the middle of a sync pass, as the tray's "Quit" ends the real one: runs one pass
// of the engine on a thread, and once the file named by its third argument has begun to arrive, prints the
// tool's process id and ends the process at once, nothing of its own run at exit.
//
// Usage: pass_then_quit LOCAL_FOLDER REMOTE_SUBPATH WATCHED_FILE. Exit status 0 after the quit; 2 when the
// file did not begin to arrive within a minute; 3 when no tool process was seen.

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "rclone_manager/pass.h"
#include "util/inherited_children.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const rclone_manager::ToolSupport tool = rclone_manager::probe_tool().value_or(rclone_manager::ToolSupport{});
  std::thread([&] { (void)rclone_manager::run_one_pass(argv[1], argv[2], false, tool); }).detach();
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (struct stat st {}; ::stat(argv[3], &st) != 0 || st.st_size == 0;) {
    if (std::chrono::steady_clock::now() > until) std::_Exit(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto children = util::current_children();
  if (children.empty()) std::_Exit(3);
  std::printf("%d\n", static_cast<int>(children.front()));
  std::fflush(stdout);
  std::_Exit(0);
}
