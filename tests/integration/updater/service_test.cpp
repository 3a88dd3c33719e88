// The updater as the shell offers it: the remembered offer, its installation, and the relaunch.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>

#include "package_fixture.h"
#include "support/login_server.h"
#include "updater/service.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing_support::LoginServer;
using testing_support::make_tar_gz;
using testing_support::MinisignKey;
using testing_support::program_entries;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

constexpr const char* kExe = "korrin-tarvine-cloud";

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program_);
    write_file(program_ / kExe, "old");
    fs::permissions(program_ / kExe, fs::perms(0755));
  }

  std::string manifest(const std::string& version, const std::string& package) const {
    return R"({"version":")" + version + R"(","notes":"Fixes","platforms":{"linux-x86_64":{"url":")" +
           server_.base_url() + R"(/pkg","signature":")" +
           key_.sign(package, false, testing_support::signed_comment(version)) + "\"}}}";
  }

  Service make_service() const {
    return Service(Settings{{server_.base_url() + "/download/updater/latest.json"}, key_.public_key_base64()},
                   *util::parse_semver("0.1.4"), InstallTarget{program_, kExe});
  }

  testing_support::NoProxy no_proxy_;
  MinisignKey key_;
  LoginServer server_;
  TempDir root_;
  fs::path program_ = root_.path() / "lib" / kExe;
};

TEST_F(ServiceTest, InstallsTheOfferOfTheLastCheckThatFoundOne) {
  Service service = make_service();
  EXPECT_EQ(service.download_and_install().error(), "no update has been offered");

  const std::string package = make_tar_gz(program_entries("0.1.6", "0.1.6"));
  server_.queue_reply({.body = manifest("0.1.6", package)});
  server_.queue_reply({.body = manifest("0.1.4", package)});  // no offer: the one before stays
  server_.queue_reply({.body = package});

  auto first = service.check();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(json::compact(*first), R"({"version":"0.1.6","currentVersion":"0.1.4","notes":"Fixes","date":null})");
  auto second = service.check();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->is_null());

  util::Status s = service.download_and_install();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(read_file(program_ / kExe), testing_support::program_bytes("0.1.6", "0.1.6"));
}

TEST_F(ServiceTest, DownloadAndInstallInTwoSteps) {
  Service service = make_service();
  const std::string package = make_tar_gz(program_entries("two", "0.2.0"));
  server_.queue_reply({.body = manifest("0.2.0", package)});
  server_.queue_reply({.body = package});
  ASSERT_TRUE(service.check().ok());
  EXPECT_EQ(service.install().error(), "the update has not been downloaded");
  ASSERT_TRUE(service.download().ok());
  ASSERT_TRUE(service.install().ok());
  EXPECT_EQ(read_file(program_ / "rclone"), testing_support::sync_tool_bytes("two"));
}

// No server and no key here: the process forks while it has a single thread.
TEST(ServiceRestart, ReplacesTheProcessWithTheInstalledProgram) {
  TempDir root;
  const fs::path program = root.path() / "lib" / kExe;
  fs::create_directories(program);
  write_file(program / kExe, "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/started\"\n");
  fs::permissions(program / kExe, fs::perms(0755));
  const Service service(Settings{}, *util::parse_semver("0.1.4"), InstallTarget{program, kExe});
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    util::Status s = service.restart();
    _exit(s.ok() ? 0 : 3);  // only reached when the exec failed
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(program / "started"), (program / kExe).string() + "\n");
}

// Runs `body` as a user who cannot write a folder that root owns with mode 0755, as an ordinary user meets
// a program installed for all users: in a child that gives up root for "nobody" when the test runs as root
// (root may write anywhere), else here, where the test's user loses write access by the folders' modes.
// The error texts `body` returns, one per line. Forks: the process must have a single thread.
std::vector<std::string> as_a_user_who_cannot_write(const fs::path& lib,
                                                    const std::function<std::vector<std::string>()>& body) {
  if (geteuid() != 0) {
    fs::permissions(lib, fs::perms(0555));
    fs::permissions(lib / kExe, fs::perms(0555));
    return body();
  }
  int out[2];
  if (pipe(out) != 0) return {"pipe failed"};
  std::fflush(nullptr);  // the child must not write the parent's buffered output a second time
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    std::string text;
    for (const std::string& line : body()) text += line + "\n";
    (void)!write(out[1], text.data(), text.size());
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the child failed: " + std::to_string(status)};
  std::vector<std::string> lines;
  for (std::size_t from = 0, to; (to = text.find('\n', from)) != std::string::npos; from = to + 1) {
    lines.push_back(text.substr(from, to - from));
  }
  return lines;
}

// A program installed for all users, run by a user who cannot write its folder: the update fails before
// anything is downloaded, naming the folder, whichever way the page asks for it. No server thread here (the
// test forks): a bare listening socket stands for the package's address and tells whether anyone called.
TEST(UnwritableProgramFolder, UpdateFailsBeforeTheDownloadNamingTheFolder) {
  TempDir root;
  fs::permissions(root.path(), fs::perms(0755));
  const fs::path lib = root.path() / "lib";
  const fs::path program = lib / kExe;
  fs::create_directories(program);
  write_file(program / kExe, "old");
  fs::permissions(program / kExe, fs::perms(0755));
  const auto before = testing_support::snapshot(root.path());

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/pkg.tar.gz";

  MinisignKey key;
  const Settings settings{{url}, key.public_key_base64()};
  const Offer offer{"0.1.5", "0.1.4", std::nullopt, std::nullopt, Package{url, "c2ln"}};
  const InstallTarget target{program, kExe};
  // A download that did start would wait in vain for an answer: cut short soon, so that it fails the test
  // quickly.
  Limits quick;
  quick.download_deadline = std::chrono::seconds(2);
  const auto errors = as_a_user_who_cannot_write(lib, [&] {
    Service service(settings, *util::parse_semver("0.1.4"), target, quick);
    return std::vector<std::string>{updater::download_and_install(offer, settings, target, quick).error(),
                                    service.download().error(), service.download_and_install().error()};
  });

  const std::string expected = "cannot install the update: this user cannot write to " + program.string() +
                               " (Permission denied (os error 13)); a program installed for all users is updated "
                               "by reinstalling it";
  EXPECT_EQ(errors, std::vector<std::string>(3, expected));
  const int called = accept(listener, nullptr, nullptr);
  const int why = errno;
  EXPECT_EQ(called, -1) << "the package's address was called";
  if (called < 0) {
    EXPECT_EQ(why, EAGAIN);
  } else {
    close(called);
  }
  close(listener);
  fs::permissions(lib, fs::perms(0755));
  fs::permissions(lib / kExe, fs::perms(0755));
  EXPECT_EQ(testing_support::snapshot(root.path()), before);
}

TEST(RunningInstallTarget, RefusesAProgramOutsideAnInstalledFolder) {
  // This test program lies in its build folder, which an update must never replace.
  auto target = running_install_target();
  ASSERT_FALSE(target.ok());
  EXPECT_TRUE(target.error().starts_with("this copy of the program is not installed (")) << target.error();
  Service service(Settings{}, *util::parse_semver("0.1.4"), target);
  EXPECT_EQ(service.download_and_install().error(), target.error());
}

}  // namespace
}  // namespace updater
