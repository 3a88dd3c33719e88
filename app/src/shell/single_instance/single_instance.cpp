#include "shell/single_instance/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#include <thread>

#include "config/settings.h"
#include "json/json.h"
#include "util/fd.h"
#include "util/utf8.h"
#include "util/os_error.h"

namespace shell {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr int kIoTimeoutMs = 2000;
constexpr char kAck = '1';
// The primary answers once its window is up, which it allows itself a second for (see run.cpp); the launch
// waits longer than that, so that an answer on its way is not taken for none.
constexpr auto kAnswerWait = std::chrono::milliseconds(3000);
// A launch hands over a few hundred bytes at once; a connection gets this long, all told, to do it.
constexpr auto kConnectionDeadline = std::chrono::milliseconds(2000);
// Connections served at the same time; a newer one beyond this replaces the oldest, which goes unanswered
// and so tries again.
constexpr std::size_t kMaxPending = 32;

util::Error os_failure(const std::string& what, int err) { return {what + ": " + util::os_error_text(err)}; }

std::optional<sockaddr_un> socket_address(const std::filesystem::path& dir) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir / "instance.sock").string();
  if (path.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Waits for `events` on `fd` until the deadline; false on timeout or error.
bool wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!wait_fd(fd, POLLOUT, kIoTimeoutMs)) return false;
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Whether the primary said it took the handover. A closed connection is no answer.
bool answered(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !wait_fd(fd, POLLIN, static_cast<int>(left.count()))) return false;
    char ack = 0;
    const ssize_t n = ::recv(fd, &ack, 1, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n == 1 && ack == kAck;
  }
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

}  // namespace

std::string encode_handover(const Handover& h) {
  json::Value args = json::Value::array();
  for (const auto& a : h.args) args.push_back(util::lossy_utf8(a));
  json::Value v = json::Value::object();
  v["args"] = std::move(args);
  v["cwd"] = util::lossy_utf8(h.cwd);
  return json::compact(v);
}

std::optional<Handover> decode_handover(std::string_view text) {
  auto v = json::parse_strict(text);
  if (!v || !v->is_object()) return std::nullopt;
  auto args = v->find("args");
  auto cwd = v->find("cwd");
  if (args == v->end() || !args->is_array() || cwd == v->end() || !cwd->is_string()) return std::nullopt;
  Handover h;
  for (const auto& a : *args) {
    if (!a.is_string()) return std::nullopt;
    h.args.push_back(a.get<std::string>());
  }
  h.cwd = cwd->get<std::string>();
  return h;
}

struct SingleInstance::Impl {
  util::Fd lock;
  util::Fd listener;
  util::Fd stop_read, stop_write;
  OnSecond on_second;
  std::thread thread;

  // One connection being read; it has until `deadline` to send its whole message and close its end.
  struct Pending {
    util::Fd conn;
    std::string data;
    std::chrono::steady_clock::time_point deadline;
  };

  // Serves every connection at once, none blocking: a client that is slow or silent holds up only itself,
  // and only until its deadline.
  void serve() {
    std::vector<std::unique_ptr<Pending>> pending;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      std::erase_if(pending, [now](const auto& p) { return p->deadline <= now; });
      int timeout_ms = -1;
      for (const auto& p : pending) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p->deadline - now).count() + 1;
        if (timeout_ms < 0 || left < timeout_ms) timeout_ms = static_cast<int>(left);
      }
      std::vector<pollfd> fds = {{listener.get(), POLLIN, 0}, {stop_read.get(), POLLIN, 0}};
      for (const auto& p : pending) fds.push_back({p->conn.get(), POLLIN, 0});
      const int r = ::poll(fds.data(), fds.size(), timeout_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || fds[1].revents) return;

      std::vector<std::pair<Handover, std::unique_ptr<Pending>>> arrived;
      for (std::size_t i = pending.size(); i-- > 0;) {
        if (!fds[i + 2].revents) continue;
        switch (read_some(*pending[i])) {
          case ReadState::more:
            break;
          case ReadState::done:
            if (auto handover = decode_handover(pending[i]->data))
              arrived.emplace_back(std::move(*handover), std::move(pending[i]));
            [[fallthrough]];
          case ReadState::failed:
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
      }
      if (fds[0].revents) accept_one(pending);
      // The answer comes only after the handover is taken: a launch answered by an instance that then ends
      // would end too, and no window would be left.
      for (auto& [handover, from] : arrived)
        if (on_second(std::move(handover))) (void)::send(from->conn.get(), &kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
  }

  enum class ReadState { more, done, failed };

  static ReadState read_some(Pending& p) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(p.conn.get(), buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadState::more;
      if (n < 0) return ReadState::failed;
      if (n == 0) return ReadState::done;
      p.data.append(buf, static_cast<std::size_t>(n));
      if (p.data.size() > kMaxMessage) return ReadState::failed;
    }
  }

  void accept_one(std::vector<std::unique_ptr<Pending>>& pending) {
    auto p = std::make_unique<Pending>();
    p->conn.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (p->conn.get() < 0 || !peer_is_us(p->conn.get())) return;
    p->deadline = std::chrono::steady_clock::now() + kConnectionDeadline;
    if (pending.size() >= kMaxPending) pending.erase(pending.begin());
    pending.push_back(std::move(p));
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstance::~SingleInstance() {
  if (impl_->thread.joinable()) {
    (void)!::write(impl_->stop_write.get(), "x", 1);
    impl_->thread.join();
  }
}

util::Result<std::filesystem::path> SingleInstance::prepare_dir(const std::string& identifier) {
  std::filesystem::path dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/')
    dir = std::filesystem::path(runtime) / (identifier.empty() ? "KorrinTarvineCloud" : identifier);
  else
    // The data folder itself is usually readable by others; the socket gets a private folder inside it.
    dir = config::app_data_dir() / "instance";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_failure("cannot create " + dir.string(), errno);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return os_failure("cannot inspect " + dir.string(), errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return util::Error{"the single-instance folder " + dir.string() +
                       " is not a folder that only this user can open"};
  return dir;
}

util::Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::filesystem::path& dir,
                                                                      const Handover& self, OnSecond on_second,
                                                                      std::chrono::milliseconds patience) {
  auto addr = socket_address(dir);
  if (!addr) return util::Error{"the single-instance socket path under " + dir.string() + " is too long"};
  const auto lock_path = dir / "instance.lock";
  util::Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return os_failure("cannot open " + lock_path.string(), errno);

  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // Holding the lock makes any socket file there stale: its owner is gone.
      ::unlink(addr->sun_path);
      util::Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (listener.get() < 0) return os_failure("cannot create the single-instance socket", errno);
      if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
          ::listen(listener.get(), 16) != 0)
        return os_failure("cannot listen on " + std::string(addr->sun_path), errno);
      int pipe_fds[2];
      if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return os_failure("cannot create a pipe", errno);
      auto impl = std::make_unique<Impl>();
      impl->lock.reset(lock.release());
      impl->listener.reset(listener.release());
      impl->stop_read.reset(pipe_fds[0]);
      impl->stop_write.reset(pipe_fds[1]);
      impl->on_second = std::move(on_second);
      Impl* raw = impl.get();
      impl->thread = std::thread([raw] { raw->serve(); });
      return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return os_failure("cannot lock " + lock_path.string(), errno);

    // Non-blocking, so that a full backlog is a refusal to retry, not a wait with no end.
    util::Fd conn(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (conn.get() < 0) return os_failure("cannot create the single-instance socket", errno);
    if (::connect(conn.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0 &&
        write_all(conn.get(), encode_handover(self)) && ::shutdown(conn.get(), SHUT_WR) == 0 &&
        answered(conn.get()))
      return std::unique_ptr<SingleInstance>();
    // Nobody took the handover: the holder of the lock is not listening yet, is going away, or had more
    // connections than it serves. Ending here would leave no window at all; try again shortly.
    if (std::chrono::steady_clock::now() >= deadline)
      return util::Error{"another instance holds " + lock_path.string() + " but does not answer"};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace shell
