#include "util/inherited_children.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "util/fd.h"
#include "util/read_all.h"

namespace util {

namespace {

// A process's status line: "pid (name) state ppid …", the name at most 16 bytes but free to hold ")".
constexpr std::size_t kMaxStatBytes = 4096;

std::optional<pid_t> parent_of(std::string_view pid) {
  const Fd fd(::open(("/proc/" + std::string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  const auto stat = read_all(fd.get(), kMaxStatBytes);
  if (!stat) return std::nullopt;
  const std::string_view text = stat.value();
  const auto close = text.rfind(')');
  // ") S 1234 …": the state, a blank, then the parent's id.
  if (close == std::string_view::npos || close + 4 >= text.size()) return std::nullopt;
  const std::string_view rest = text.substr(close + 4);
  pid_t parent = 0;
  if (std::from_chars(rest.data(), rest.data() + rest.size(), parent).ec != std::errc{}) return std::nullopt;
  return parent;
}

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void reap_all(const std::vector<pid_t>& children) {
  // One poll over all their ends, so that a long-lived child does not keep the others unreaped.
  std::deque<Fd> ends;
  std::vector<pollfd> fds;
  std::vector<pid_t> watched;
  for (pid_t pid : children) {
    const int end = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (end < 0) {
      reap(pid);  // already reaped by someone else (ESRCH), or no pidfd on this kernel: wait in turn
      continue;
    }
    ends.emplace_back(end);
    fds.push_back(pollfd{end, POLLIN, 0});
    watched.push_back(pid);
  }
  std::size_t left = fds.size();
  while (left > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      reap(watched[i]);
      fds[i].fd = -1;
      --left;
    }
  }
}

}  // namespace

std::vector<pid_t> current_children() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string_view name = entry->d_name;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc{} || end != name.data() + name.size() || pid == self) continue;
    if (parent_of(name) == self) children.push_back(pid);
  }
  ::closedir(proc);
  return children;
}

void reap_in_background(std::vector<pid_t> children) {
  if (children.empty()) return;
  std::thread([children = std::move(children)] { reap_all(children); }).detach();
}

}  // namespace util
