/*
 * Takes the instance lock file and binds the instance socket in a given folder, then accepts one
 * launch's connection at a time. `next_handover` keeps the accepted connection in `conn_` until
 * `answer`, `drop`, `end` or the next accept replaces it.
 */
#include "support/instance_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace testing_support {

InstanceStandIn::InstanceStandIn(const std::filesystem::path& dir) {
  lock_.reset(::open((dir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // A lock held elsewhere fails at once (LOCK_NB) and leaves `lock_` empty, so `ready()` is false.
  if (lock_.get() < 0 || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    lock_.reset();
    return;
  }
  const auto path = (dir / "instance.sock").string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path that does not fit `sun_path` with its terminator leaves the listener unset, so
  // `ready()` is false.
  if (path.size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_.get(), 16) != 0)
    listener_.reset();
}

std::optional<std::string> InstanceStandIn::next_handover(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // One deadline covers the accept and every read; clamping at 0 keeps `poll` from getting a
  // negative timeout, which would mean waiting forever.
  auto left = [&] {
    return static_cast<int>(std::max<long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
  };
  pollfd p{listener_.get(), POLLIN, 0};
  if (::poll(&p, 1, left()) <= 0) return std::nullopt;
  conn_.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (conn_.get() < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    pollfd c{conn_.get(), POLLIN, 0};
    if (::poll(&c, 1, left()) <= 0) return std::nullopt;
    const ssize_t n = ::recv(conn_.get(), buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    if (n == 0) return text;  // the launch has said all it has to say
    text.append(buf, static_cast<std::size_t>(n));
  }
}

void InstanceStandIn::answer() {
  (void)!::send(conn_.get(), "1", 1, MSG_NOSIGNAL);
  conn_.reset();
}

void InstanceStandIn::drop() { conn_.reset(); }

void InstanceStandIn::end() {
  conn_.reset();
  listener_.reset();
  lock_.reset();
}

}  // namespace testing_support
