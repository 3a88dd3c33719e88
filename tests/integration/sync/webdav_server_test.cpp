// The WebDAV test server itself, checked with the tool's own commands.

#include "support/webdav_server.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "sync_test_support.h"

namespace {

using sync_test::run_rclone;
using testing_support::ScopedHome;
using testing_support::WebDavServer;

// Turns `pass` into the tool's obscured form, then lists the server's root as user alice with an
// inline WebDAV remote and no configuration file, so nothing from the machine's settings takes
// part. The five-second connect timeout and single retries make a refused or rejected login fail
// quickly.
sync_test::ToolRun list(const WebDavServer& server, const std::string& pass) {
  // The lambda runs at once and only its output is kept; its exit code is not looked at.
  const std::string obscured = [&] {
    auto run = run_rclone({"obscure", pass});
    while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    return run.output;
  }();
  return run_rclone({"lsf", "--config", "/dev/null", "--contimeout", "5s", "--low-level-retries", "1",
                     "--retries", "1", ":webdav,url='" + server.dav_url() + "',user=alice,pass=" + obscured + ":"});
}

TEST(WebDavServer, ServesItsFolderToItsUserAndComesBackOnTheSamePort) {
  ScopedHome home;
  WebDavServer server(home.home() / "served", "alice", "s3cret");
  testing_support::write_file(server.root() / "hello.txt", "hi");
  ASSERT_TRUE(server.start());
  const int port = server.port();

  auto ok = list(server, "s3cret");
  EXPECT_EQ(ok.exit_code, 0) << ok.output;
  EXPECT_NE(ok.output.find("hello.txt"), std::string::npos) << ok.output;

  // Files put straight into the folder are listed at once: no listing cache.
  testing_support::write_file(server.root() / "later.txt", "x");
  EXPECT_NE(list(server, "s3cret").output.find("later.txt"), std::string::npos);

  // The same user with the wrong password must be refused.
  EXPECT_NE(list(server, "wrong").exit_code, 0);

  server.stop();
  auto down = list(server, "s3cret");
  EXPECT_NE(down.exit_code, 0);
  // Once stopped, nothing listens on the port, so the tool reports a refused connection rather
  // than a login error.
  EXPECT_NE(down.output.find("connection refused"), std::string::npos) << down.output;

  // Starting again must bind the port from before, so an address taken before the stop still
  // reaches the server.
  ASSERT_TRUE(server.start());
  EXPECT_EQ(server.port(), port);
  EXPECT_EQ(list(server, "s3cret").exit_code, 0);
}

}  // namespace
