#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "rclone_manager/rclone_manager.h"
#include "util/lossy_utf8.h"
#include "util/os_error.h"

extern char** environ;

namespace rclone_manager {

namespace {

util::Error os_error(int errnum) { return util::Error{util::os_error_text(errnum)}; }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int* out() { return &fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The obscured form is ASCII, but the tool's output is trimmed of Unicode white space like any other text.
size_t white_space_length_at(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (std::string_view ws : {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                              "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
                              "\u202F", "\u205F", "\u3000"}) {
    if (s.substr(i, ws.size()) == ws) return ws.size();
  }
  return 0;
}

bool ends_with_white_space(std::string_view s, size_t& length) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    if (white_space_length_at(s, s.size() - n) == n) {
      length = n;
      return true;
    }
  }
  return false;
}

std::string trim_white_space(std::string_view s) {
  while (!s.empty()) {
    size_t n = white_space_length_at(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  size_t n = 0;
  while (!s.empty() && ends_with_white_space(s, n)) s.remove_suffix(n);
  return std::string(s);
}

// Runs `rclone obscure -`, which reads the password from its standard input. The password is handed over a
// socket rather than a pipe so that a tool that exits without reading it cannot raise SIGPIPE in the program.
util::Result<std::string> obscure(const std::string& password) {
  Fd to_child, child_in;
  {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return os_error(errno);
    *to_child.out() = sv[0];
    *child_in.out() = sv[1];
  }
  Fd from_child, child_out;
  {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return os_error(errno);
    *from_child.out() = p[0];
    *child_out.out() = p[1];
  }
  Fd dev_null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (dev_null.get() < 0) return os_error(errno);

  posix_spawn_file_actions_t actions;
  if (int e = posix_spawn_file_actions_init(&actions); e != 0) return os_error(e);
  posix_spawn_file_actions_adddup2(&actions, child_in.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child_out.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, dev_null.get(), STDERR_FILENO);

  const std::string program = rclone_binary();
  std::string arg_obscure = "obscure", arg_stdin = "-";
  char* argv[] = {const_cast<char*>(program.c_str()), arg_obscure.data(), arg_stdin.data(), nullptr};
  pid_t pid = -1;
  // posix_spawnp searches PATH only for a bare name; a path with a slash is used as it is.
  int spawn_error = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) return os_error(spawn_error);
  child_in.reset();
  child_out.reset();
  dev_null.reset();

  std::string output;
  std::string_view unsent = password;
  if (unsent.empty()) ::shutdown(to_child.get(), SHUT_WR);
  bool reading = true;
  while (reading) {
    pollfd fds[2] = {{from_child.get(), POLLIN, 0}, {to_child.get(), POLLOUT, 0}};
    nfds_t count = unsent.empty() ? 1 : 2;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      ssize_t n = ::send(to_child.get(), unsent.data(), unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        unsent.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        unsent = {};  // The tool stopped reading; what it prints is still taken.
      }
      if (unsent.empty()) ::shutdown(to_child.get(), SHUT_WR);
    }
    if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      char buf[4096];
      ssize_t n = ::read(from_child.get(), buf, sizeof buf);
      if (n > 0) {
        output.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        reading = false;
      }
    }
  }
  to_child.reset();
  from_child.reset();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_error(errno);
  }
  return trim_white_space(util::lossy_utf8(output));
}

util::Status write_owner_only(const std::filesystem::path& path, const std::string& content) {
  // Opened without truncation and narrowed to the owner first, so an older, wider file never shows the new
  // content; a new file is owner-only from the start.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return os_error(errno);
  if (::fchmod(fd.get(), 0600) != 0) return os_error(errno);
  if (::ftruncate(fd.get(), 0) != 0) return os_error(errno);
  std::string_view rest = content;
  while (!rest.empty()) {
    ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  int raw = fd.get();
  *fd.out() = -1;
  if (::close(raw) != 0) return os_error(errno);
  return {};
}

}  // namespace

util::Status RcloneManager::configure_remote(const std::string& webdav_url, const std::string& user,
                                             const std::string& pass) {
  const std::filesystem::path path = rclone_config_path();
  auto obscured = obscure(pass);
  if (!obscured) return util::Error{obscured.error()};

  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return os_error(ec.value());

  const std::string content = "[" + std::string(REMOTE_NAME) + "]\n" + "type = webdav\n" + "url = " + webdav_url +
                              "\n" + "vendor = other\n" + "user = " + user + "\n" + "pass = " + *obscured + "\n";
  return write_owner_only(path, content);
}

}  // namespace rclone_manager
