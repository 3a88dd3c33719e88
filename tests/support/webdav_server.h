#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace testing_support {

/// A loopback TCP port that was free a moment ago; 0 when none could be found. Whoever binds it next may
/// lose a race, which shows up as a failed start.
int free_loopback_port();

/// A real WebDAV server on loopback: `rclone serve webdav` over a folder, under the base path "/dav", with one
/// user. Listings are not cached, so files put straight into the folder are seen at once. The credentials
/// reach the server through its environment, never its command line. Not thread-safe; stopped on destruction.
class WebDavServer {
 public:
  /// Serves `root` (created when missing). Starts nothing.
  WebDavServer(std::filesystem::path root, std::string user, std::string pass);
  ~WebDavServer();
  WebDavServer(const WebDavServer&) = delete;
  WebDavServer& operator=(const WebDavServer&) = delete;

  /// Starts the server and waits until it accepts connections. The port is chosen on the first start and
  /// kept for every restart, so addresses handed out before stay valid. Fails with the server's output.
  ::testing::AssertionResult start();
  /// Ends the server and waits for it; nothing when it is not running.
  void stop();
  bool running() const { return pid_ > 0; }
  /// The server's process id while it runs (a live process of the tool).
  pid_t pid() const { return pid_; }

  int port() const { return port_; }
  /// "http://127.0.0.1:PORT": what the program takes as its file server's base address.
  std::string base_url() const;
  /// base_url() + "/dav".
  std::string dav_url() const;
  const std::filesystem::path& root() const { return root_; }
  /// Everything the server printed so far.
  std::string output() const;

 private:
  ::testing::AssertionResult spawn();

  std::filesystem::path root_;
  std::string user_, pass_;
  TempDir work_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testing_support
