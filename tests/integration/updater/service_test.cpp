// The updater as the shell offers it: the remembered offer, its installation, and the relaunch.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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

  const std::string package = make_tar_gz(program_entries("0.1.6"));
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
  EXPECT_EQ(read_file(program_ / kExe), testing_support::program_bytes("0.1.6"));
}

TEST_F(ServiceTest, DownloadAndInstallInTwoSteps) {
  Service service = make_service();
  const std::string package = make_tar_gz(program_entries("two"));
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
