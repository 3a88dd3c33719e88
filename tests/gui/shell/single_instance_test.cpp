/*
 * Checks that the instance started by RunningProgram stays the only primary. Later launches of the
 * product executable exit with status 0 and bring its hidden window back, focused. Arguments,
 * GTK's options among them, do not change this, and neither do local clients that stay connected
 * to the instance socket without finishing a message. Five simultaneous launches all hand over.
 * The last test plants an InstanceStandIn in the socket folder that takes the handover and then
 * ends; the launch must then run on as the primary and show its own window.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <thread>

#include "gui/shell/running_program.h"
#include "support/instance_stand_in.h"

namespace gui_testing {
namespace {

using SingleInstanceTest = RunningProgram;

TEST_F(SingleInstanceTest, ASecondLaunchExitsZeroAndBringsTheHiddenWindowBackFocused) {
  // Closing the window only hides it, as the wait for viewable false then checks.
  ASSERT_TRUE(send_close_request(session.display(), window));
  ASSERT_TRUE(wait_until("the window hidden", [&] { return !window_geometry(session, window).viewable; }));

  auto second = launch_program({"--some", "argument"});
  EXPECT_EQ(second->wait_exit(kUiHangBound), 0) << second->output();

  EXPECT_TRUE(wait_until("the window shown", [&] { return window_geometry(session, window).viewable; }));
  EXPECT_TRUE(session.wait_for_focus(window));
  // Still one window, one primary.
  EXPECT_EQ(session.windows_titled(kTitle).size(), 1u);
  // The first instance is still running, so the second launch did not replace it.
  EXPECT_TRUE(program->running());
}

TEST_F(SingleInstanceTest, ASecondLaunchHandsOverWhateverItsArgumentsSay) {
  // GTK's own options among them: a launch's arguments have no effect, GTK's included.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--display=:99", "--g-fatal-warnings"}, {"--display", ":99"}, {"--help"}, {"--gtk-module=none"}}) {
    // Failures name the first argument of the case, for example "--display=:99".
    SCOPED_TRACE(args.front());
    // Each case hides the window first, so every case proves its own showing again.
    ASSERT_TRUE(send_close_request(session.display(), window));
    ASSERT_TRUE(wait_until("the window hidden", [&] { return !window_geometry(session, window).viewable; },
                           [&] { return state(); }));
    auto second = launch_program(args);
    EXPECT_EQ(second->wait_exit(kUiHangBound), 0) << second->output();
    EXPECT_TRUE(wait_until("the window shown again", [&] { return window_geometry(session, window).viewable; },
                           [&] { return state(); }));
  }
  EXPECT_TRUE(program->running());
}

TEST_F(SingleInstanceTest, SlowLocalClientsOnTheSocketDoNotHoldUpTheHandOver) {
  const auto socket_path = session.runtime_dir() / "com.korrintarvine.cloud" / "instance.sock";
  // The socket must exist before the clients below can connect to it.
  ASSERT_TRUE(std::filesystem::exists(socket_path));
  // One client sends a byte every 1.5 s, another nothing at all; both stay connected throughout.
  struct Clients {
    std::vector<int> fds;
    // Closes both clients on every way out of the test, including an ASSERT's early return.
    ~Clients() {
      for (int fd : fds) ::close(fd);
    }
  } clients;
  for (int i = 0; i < 2; ++i) {
    clients.fds.push_back(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path.c_str());
    ASSERT_EQ(::connect(clients.fds.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  // Declared after the clients, so it is stopped and joined before they close, also when an ASSERT below
  // returns early.
  std::jthread drip([fd = clients.fds[0]](std::stop_token stop) {
    // Each round sends one "{" and then sleeps 15 × 100 ms = 1.5 s in short steps, so a stop
    // request ends the thread within about 100 ms; MSG_NOSIGNAL turns a closed peer into an
    // ignored error instead of a SIGPIPE.
    while (!stop.stop_requested()) {
      (void)!::send(fd, "{", 1, MSG_NOSIGNAL);
      for (int i = 0; i < 15 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(100ms);
    }
  });
  ASSERT_TRUE(send_close_request(session.display(), window));
  ASSERT_TRUE(wait_until("the window hidden", [&] { return !window_geometry(session, window).viewable; },
                         [&] { return state(); }));

  // These times are only printed, never asserted: exiting within kUiHangBound is what the test
  // checks.
  const auto launched = std::chrono::steady_clock::now();
  auto second = launch_program();
  EXPECT_EQ(second->wait_exit(kUiHangBound), 0) << second->output();
  const auto handed = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_until("the window shown while the slow clients hold their connections",
                         [&] { return window_geometry(session, window).viewable; }, [&] { return state(); }));
  const auto now = std::chrono::steady_clock::now();
  auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  // Two figures: from the start of the second launch, and from its exit, to the window being seen
  // viewable.
  std::cout << "window shown " << ms(now - launched) << " ms after the second launch started, " << ms(now - handed)
            << " ms after it ended" << std::endl;
}

TEST_F(SingleInstanceTest, FiveLaunchesAtOnceLeaveOnePrimary) {
  // The running one is the primary; five more race each other and all hand over.
  std::vector<std::unique_ptr<Child>> more;
  // All five are started before any is waited for, so they race for the socket.
  for (int i = 0; i < 5; ++i) more.push_back(launch_program());
  for (auto& m : more) EXPECT_EQ(m->wait_exit(kUiHangBound), 0) << m->output();
  // A single titled window shows that none of the five became a second primary.
  EXPECT_EQ(session.windows_titled(kTitle).size(), 1u);
  EXPECT_TRUE(program->running());
}

// The instance the launch meets takes its handover and then ends without answering, as one that is quitting
// does: the launch must not take that for a handover and end too, leaving no window.
TEST(SingleInstanceMeetingAnEndingInstance, TheLaunchStartsAndShowsItsWindow) {
  GuiSession session;
  ASSERT_TRUE(session.start());
  const auto folder = session.runtime_dir() / "com.korrintarvine.cloud";
  std::filesystem::create_directory(folder);
  // replace sets the folder's mode to exactly owner read, write and execute (0700).
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  testing_support::InstanceStandIn ending(folder);
  ASSERT_TRUE(ending.ready());

  auto program = session.launch({product_executable().string()});
  ASSERT_TRUE(ending.next_handover(kUiHangBound)) << "the launch never handed over; it said: " << program->output();
  // Both come only after the handover has arrived, so the launch is left with an instance that
  // ends instead of answering.
  ending.drop();
  ending.end();

  EXPECT_TRUE(wait_until("the launch's own window",
                         [&] { return session.windows_titled(kTitle).size() == 1 || !program->running(); }, [&] {
                           const auto status = program->wait_exit(0ms);
                           return (status ? "the launch ended with status " + std::to_string(*status)
                                          : std::string("the launch runs")) +
                                  "; it said: [" + program->output() + "]";
                         }));
  EXPECT_EQ(session.windows_titled(kTitle).size(), 1u);
  // Still running means it went on as the primary instead of treating the lost answer as a
  // finished handover.
  EXPECT_TRUE(program->running()) << "it said: " << program->output();
}

}  // namespace
}  // namespace gui_testing
