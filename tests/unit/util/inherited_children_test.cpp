#include "util/inherited_children.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/wait.h"

extern char** environ;

namespace util {
namespace {

pid_t spawn_shell(const char* script) {
  pid_t pid = -1;
  const char* argv[] = {"/bin/sh", "-c", script, nullptr};
  EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  return pid;
}

bool is_zombie_or_gone(pid_t pid) {
  const std::string stat = testing_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

bool gone(pid_t pid) { return testing_support::read_file("/proc/" + std::to_string(pid) + "/stat").empty(); }

// Children handed over are reaped when they end, one that ends at once and one that ends later alike; a
// child not handed over keeps its status for its own waiter.
TEST(InheritedChildren, HandedOverChildrenAreReapedAndNoOtherStatusIsTaken) {
  const pid_t quick = spawn_shell("exit 0");
  const pid_t later = spawn_shell("sleep 0.5");
  const pid_t own = spawn_shell("exit 7");
  ASSERT_TRUE(testing_support::wait_until("the quick child's end", [&] { return is_zombie_or_gone(quick); }));
  const auto children = current_children();
  for (pid_t pid : {quick, later, own}) {
    EXPECT_NE(std::find(children.begin(), children.end(), pid), children.end()) << pid;
  }

  reap_in_background({quick, later});
  EXPECT_TRUE(testing_support::wait_until("both handed-over children reaped", [&] { return gone(quick) && gone(later); }));
  int status = 0;
  ASSERT_EQ(::waitpid(own, &status, 0), own);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
}

}  // namespace
}  // namespace util
