#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "shell/single_instance/single_instance.h"
#include "support/instance_stand_in.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One probe process of ours, its standard output on a pipe.
struct Probe {
  pid_t pid = -1;
  int out = -1;

  Probe(const fs::path& dir, const std::string& mode) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::execl(KTC_PROBE, KTC_PROBE, dir.c_str(), mode.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    out = fds[0];
  }
  ~Probe() {
    if (pid > 0 && !status) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(out);
  }
  // Reads until the probe ends or `limit` passes.
  std::string read_all(std::chrono::milliseconds limit = 20s) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    char buf[256];
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
  }
  // The first line, once written.
  std::string first_line(std::chrono::milliseconds limit = 20s) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    char c;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (::read(out, &c, 1) != 1 || c == '\n') break;
      text += c;
    }
    return text;
  }
  // The next `count` lines, or fewer if the probe ends or `limit` passes first.
  std::vector<std::string> lines(std::size_t count, std::chrono::milliseconds limit = 20s) {
    std::vector<std::string> found;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (found.size() < count && std::chrono::steady_clock::now() < end) {
      auto line = first_line(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
      if (line.empty()) break;
      found.push_back(std::move(line));
    }
    return found;
  }
  std::optional<int> wait(std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!status) {  // looks at least once, so wait(0ms) asks without waiting
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      else if (std::chrono::steady_clock::now() >= end) break;
      else std::this_thread::sleep_for(10ms);
    }
    return status;
  }
  std::optional<int> status;
};

class SingleInstanceProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(dir.path().c_str(), 0700); }
  testing_support::TempDir dir;
};

TEST_F(SingleInstanceProcessTest, ALaterLaunchHandsItsArgumentsAndFolderToThePrimaryAndEnds) {
  Probe primary(dir.path(), "wait");
  ASSERT_EQ(primary.first_line(), "primary");
  Probe second(dir.path(), "once");
  EXPECT_EQ(second.read_all(), "handed-over\n");
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(primary.read_all(), "handover:once:/probe-cwd\n");
  EXPECT_EQ(primary.wait(), 0);
}

// A local client that connects and then sends a byte now and then, never finishing its message, until the
// primary cuts it off.
struct DrippingClient {
  int fd = -1;
  std::atomic<bool> stop{false};
  std::atomic<bool> cut{false};
  std::thread thread;

  explicit DrippingClient(const fs::path& dir) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir / "instance.sock").c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    thread = std::thread([this] {
      while (!stop && !cut) {
        if (::send(fd, "{", 1, MSG_NOSIGNAL) != 1) cut = true;
        std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~DrippingClient() {
    stop = true;
    thread.join();
    ::close(fd);
  }
};

TEST_F(SingleInstanceProcessTest, SlowAndSilentClientsDoNotHoldUpALaterLaunch) {
  Probe primary(dir.path(), "wait");
  ASSERT_EQ(primary.first_line(), "primary");
  std::vector<std::unique_ptr<DrippingClient>> slow;
  for (int i = 0; i < 3; ++i) slow.push_back(std::make_unique<DrippingClient>(dir.path()));
  std::vector<int> silent;
  for (int i = 0; i < 40; ++i) {  // more than the listener serves at once
    silent.push_back(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir.path() / "instance.sock").c_str());
    (void)!::connect(silent.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  Probe second(dir.path(), "once");
  // The clients keep dripping meanwhile: the handover must not wait for them to stop.
  EXPECT_EQ(second.read_all(10s), "handed-over\n");
  EXPECT_EQ(primary.first_line(10s), "handover:once:/probe-cwd");
  // Nor does a client that never finishes keep its place: the primary cuts it off.
  for (const auto& client : slow)
    EXPECT_TRUE(testing_support::wait_until("the primary to cut a dripping client off", [&] { return client->cut.load(); },
                                            {}, 20s));
  for (int fd : silent) ::close(fd);
}

// A launch whose handover goes unanswered has not been handed over: it must not end as if it had, leaving
// no instance at all. Each case is what the instance it met did, in order.
TEST_F(SingleInstanceProcessTest, AnUnansweredHandoverIsTriedAgainAndNeverEndsTheLaunch) {
  enum class Step { drop, answer, end };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* launch_says;
  };
  const Case cases[] = {
      // Read the handover, then quit before answering: the launch becomes the primary.
      {"an instance on its way out", {Step::drop, Step::end}, "primary\n"},
      // Too many connections at once: dropped, the launch connects again and is answered.
      {"one connection too many", {Step::drop, Step::answer}, "handed-over\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir folder;
    ::chmod(folder.path().c_str(), 0700);
    testing_support::InstanceStandIn running(folder.path());
    ASSERT_TRUE(running.ready());
    Probe launch(folder.path(), "once");
    for (Step step : c.steps) {
      if (step == Step::end) {
        running.end();
        continue;
      }
      const auto handover = running.next_handover(20s);
      ASSERT_TRUE(handover) << "the launch did not hand over (again); it said: " << launch.read_all(1s);
      EXPECT_EQ(decode_handover(*handover)->cwd, "/probe-cwd");
      step == Step::answer ? running.answer() : running.drop();
    }
    EXPECT_EQ(launch.read_all(), c.launch_says);
    EXPECT_EQ(launch.wait(), 0);
  }
}

TEST_F(SingleInstanceProcessTest, FiveLaunchesAtOnceMakeExactlyOnePrimary) {
  std::vector<std::unique_ptr<Probe>> probes;
  for (int i = 0; i < 5; ++i) probes.push_back(std::make_unique<Probe>(dir.path(), "hold"));
  // Every launch but one hands over and ends; the one left holds on as the primary. Its listener may report a
  // handover before its main thread says "primary", so its lines are compared in any order.
  std::vector<Probe*> running;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  do {
    running.clear();
    for (auto& p : probes)
      if (!p->wait(0ms)) running.push_back(p.get());
    if (running.size() > 1) std::this_thread::sleep_for(10ms);
  } while (running.size() > 1 && std::chrono::steady_clock::now() < deadline);
  for (auto& p : probes) {
    if (p->status) {
      EXPECT_EQ(p->status, 0);
      EXPECT_EQ(p->read_all(), "handed-over\n");
    }
  }
  ASSERT_EQ(running.size(), 1u);
  auto lines = running.front()->lines(5);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"handover:hold:/probe-cwd", "handover:hold:/probe-cwd",
                                             "handover:hold:/probe-cwd", "handover:hold:/probe-cwd", "primary"}));
}

TEST_F(SingleInstanceProcessTest, ASocketLeftByAKilledInstanceIsReplaced) {
  {
    Probe killed(dir.path(), "hold");
    ASSERT_EQ(killed.first_line(), "primary");
  }  // SIGKILL: the socket file stays behind, the lock goes with the process
  ASSERT_TRUE(fs::exists(dir.path() / "instance.sock"));
  Probe next(dir.path(), "once");
  EXPECT_EQ(next.read_all(), "primary\n");
}

TEST_F(SingleInstanceProcessTest, AnImageThatReplacesItselfByExecBecomesThePrimaryAgain) {
  Probe relaunched(dir.path(), "exec");
  EXPECT_EQ(relaunched.read_all(), "primary\nprimary\n");
  EXPECT_EQ(relaunched.wait(), 0);
}

TEST_F(SingleInstanceProcessTest, AFolderOthersCanOpenIsRefused) {
  testing_support::TempDir runtime;
  testing_support::EnvGuard env("XDG_RUNTIME_DIR", runtime.path().string());
  const auto folder = runtime.path() / "com.example.test";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  auto prepared = SingleInstance::prepare_dir("com.example.test");
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), "the single-instance folder " + folder.string() +
                                  " is not a folder that only this user can open");
  if (::geteuid() == 0) {
    // Owner-only, but another user's.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(SingleInstance::prepare_dir("com.example.test"));
  }
  ASSERT_EQ(::rmdir(folder.c_str()), 0);
  auto fresh = SingleInstance::prepare_dir("com.example.test");
  ASSERT_TRUE(fresh) << fresh.error();
  struct stat st {};
  ASSERT_EQ(::stat(fresh->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Handover, SurvivesTheWireAndRefusesMalformedMessages) {
  const Handover h{{"/usr/bin/prog", "a b", "\xff"}, "/home/u"};
  auto back = decode_handover(encode_handover(h));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, (std::vector<std::string>{"/usr/bin/prog", "a b", "\xEF\xBF\xBD"}));
  EXPECT_EQ(back->cwd, "/home/u");
  for (const char* bad : {"", "{}", R"({"args":"x","cwd":"/"})", R"({"args":[1],"cwd":"/"})", R"({"args":[]})"})
    EXPECT_FALSE(decode_handover(bad)) << bad;
}

}  // namespace
}  // namespace shell
