/*
 * Runs rclone's WebDAV server as a child process on a loopback port. start picks a port on the
 * first start and retries spawn up to 20 times. spawn builds the arguments and an environment that
 * carries the credentials, sends all output to a log in the work folder, and polls until the port
 * answers or the child exits. stop signals the child and reaps it. pid_ above zero marks a running
 * server, and port_ is kept across restarts.
 */
#include "support/webdav_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

// The child's environment is built from this process's environment.
extern char** environ;

namespace testing_support {

namespace {

using namespace std::chrono_literals;

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A completed TCP connect counts as the server listening; the probe socket is closed at once.
bool accepts_connections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr = loopback(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket is
// then closed, so the port is only free for now, not held.
int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

WebDavServer::WebDavServer(std::filesystem::path root, std::string user, std::string pass)
    : root_(std::move(root)), user_(std::move(user)), pass_(std::move(pass)) {
  std::filesystem::create_directories(root_);
  // An empty config file is handed to rclone through --config, so no other rclone configuration is
  // read.
  write_file(work_ / "empty.conf", "");
}

WebDavServer::~WebDavServer() { stop(); }

std::string WebDavServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string WebDavServer::dav_url() const { return base_url() + "/dav"; }
std::string WebDavServer::output() const { return read_file(work_ / "server.log"); }

::testing::AssertionResult WebDavServer::start() {
  if (running()) return ::testing::AssertionSuccess();
  // Only a first start picks ports, and it takes a fresh one on each attempt; a restart reuses
  // port_ so URLs given out earlier stay valid.
  const bool first = port_ == 0;
  // A restart may find the old socket still closing; a first start may lose its port to someone else.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (first) port_ = free_loopback_port();
    auto result = spawn();
    if (result) return result;
    std::this_thread::sleep_for(250ms);
  }
  return ::testing::AssertionFailure() << "WebDAV server did not start on port " << port_ << ":\n" << output();
}

::testing::AssertionResult WebDavServer::spawn() {
  const std::string addr = "127.0.0.1:" + std::to_string(port_);
  const std::string config = (work_ / "empty.conf").string();
  const std::string root = root_.string();
  std::vector<std::string> args = {"rclone", "serve",    "webdav", root, "--addr", addr, "--baseurl", "/dav",
                                   "--dir-cache-time", "0s", "--config", config};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    // Any existing RCLONE_USER and RCLONE_PASS entries are dropped, so the pair appended below is
    // the only one.
    if (entry.starts_with("RCLONE_USER=") || entry.starts_with("RCLONE_PASS=")) continue;
    env_text.emplace_back(entry);
  }
  env_text.push_back("RCLONE_USER=" + user_);
  env_text.push_back("RCLONE_PASS=" + pass_);
  std::vector<char*> envp;
  // envp and argv point into the strings of env_text and args, which must stay alive until
  // posix_spawnp returns.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string log = (work_ / "server.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin reads /dev/null; stdout is appended to server.log and stderr is duplicated onto it, so
  // output() holds both streams across all starts.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  int err = ::posix_spawnp(&pid, "rclone", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return ::testing::AssertionFailure() << "cannot start rclone: " << std::strerror(err);

  // The wait is bounded at 30 s; on timeout the child is killed and reaped before the failure is
  // returned.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A child that has already exited is reaped here, and its log says why.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return ::testing::AssertionFailure() << "WebDAV server exited at start:\n" << output();
    }
    if (accepts_connections(port_)) {
      // Someone else may hold the port: a server that lost the race exits at once.
      std::this_thread::sleep_for(100ms);
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        return ::testing::AssertionFailure() << "WebDAV server exited at start:\n" << output();
      }
      // pid_ is set only once the server both answers and is still alive 100 ms later.
      pid_ = pid;
      return ::testing::AssertionSuccess();
    }
    std::this_thread::sleep_for(20ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return ::testing::AssertionFailure() << "WebDAV server did not answer within 30 s:\n" << output();
}

void WebDavServer::stop() {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  // After SIGTERM, the child gets 10 s to exit before SIGKILL and a blocking wait; pid_ is then
  // cleared.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  pid_ = -1;
}

}  // namespace testing_support
