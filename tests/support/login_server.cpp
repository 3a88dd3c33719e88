/*
 * Runs an HTTP/1.1 test server on loopback: an acceptor thread hands each connection to a thread
 * of its own, which reads one request, records it, and sends the next queued or the default
 * scripted reply. A pipe serves as the stop signal; every wait polls it next to its socket, so the
 * destructor's single byte ends all waits together. `mutex_` guards the scripted replies, the
 * recorded requests and the list of connection threads.
 */
#include "support/login_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "config/deployment.h"
#include "util/ascii.h"

namespace testing_support {

namespace {

std::string_view trim(std::string_view v) { return util::trim_bytes(v, " \t"); }

}  // namespace

// Searches in arrival order, so the first of repeated headers wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (util::ascii_iequals(n, name)) return v;
  }
  return std::nullopt;
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  std::size_t count = 0;
  for (const auto& [n, v] : headers) count += util::ascii_iequals(n, name) ? 1 : 0;
  return count;
}

// Example: "GET / HTTP/1.1\r\nHost: x\r\n\r\nabc" gives request line "GET / HTTP/1.1", headers
// [("Host", "x")] and body "abc"; without a blank line the whole text is the head and the body
// stays empty.
RecordedRequest parse_request(std::string raw) {
  RecordedRequest r;
  std::size_t head_end = raw.find("\r\n\r\n");
  std::string_view head(raw.data(), head_end == std::string::npos ? raw.size() : head_end);
  if (head_end != std::string::npos) r.body = raw.substr(head_end + 4);
  std::size_t pos = 0;
  bool first = true;
  // `<=` lets a head that ends without CRLF still yield its last line; lines after the first
  // without a colon are skipped, and only values are trimmed, not names.
  while (pos <= head.size()) {
    std::size_t eol = head.find("\r\n", pos);
    std::string_view line = head.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    if (first) {
      r.request_line = std::string(line);
      first = false;
    } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    }
    if (eol == std::string_view::npos) break;
    pos = eol + 2;
  }
  r.raw = std::move(raw);
  return r;
}

LoginServer::LoginServer() {
  // The stop pipe exists before the acceptor thread starts, since every wait polls it.
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // a free port, chosen by the system
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  }
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoginServer::~LoginServer() {
  char b = 1;
  // The byte is never read: the pipe stays readable and wakes every wait at once, now and later.
  [[maybe_unused]] ssize_t w = write(stop_pipe_[1], &b, 1);
  // The acceptor is joined first so no connection thread is added after the list is taken; the
  // joins then run outside the lock, since serving threads lock `mutex_` themselves.
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
  close(listen_fd_);
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

std::string LoginServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoginServer::install_as_api_base() const {
  config::Deployment d = config::deployment();
  d.api_base = base_url();
  config::install_deployment(std::move(d));
}

void LoginServer::set_reply(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  default_reply_ = std::move(reply);
}

void LoginServer::queue_reply(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(reply));
}

std::vector<RecordedRequest> LoginServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoginServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool LoginServer::wait_for_stop(std::optional<std::chrono::milliseconds> d) {
  pollfd p{stop_pipe_[0], POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + d.value_or(std::chrono::milliseconds(0));
  for (;;) {
    int timeout = -1;
    if (d) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      timeout = static_cast<int>(left.count());
    }
    int r = poll(&p, 1, timeout);
    if (r > 0) return true;
    // A failed poll other than an interrupt counts as stopping, so no caller keeps looping on it.
    if (r < 0 && errno != EINTR) return true;
  }
}

void LoginServer::accept_loop() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    int r = poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // The stop check comes before accept, so shutdown wins even with a connection pending; a
    // failed accept just waits again.
    if (r < 0 || (p[1].revents & POLLIN) != 0) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoginServer::serve(int fd) {
  // Read one request: the head up to its blank line, then as many body bytes as Content-Length says.
  std::string raw;
  std::optional<std::size_t> total;
  // `total` stays unset until the blank line arrives; then it is head plus Content-Length.
  // Example: blank line at offset 100 and Content-Length 5 give 100 + 4 + 5 = 109; a missing
  // header means no body.
  while (!total || raw.size() < *total) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    int r = poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p[1].revents & POLLIN) != 0) {
      close(fd);
      return;
    }
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // A peer that closes or errors before the request is complete is closed without being
    // recorded.
    if (n <= 0) {
      close(fd);
      return;
    }
    raw.append(buf, static_cast<std::size_t>(n));
    if (!total) {
      std::size_t head_end = raw.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        RecordedRequest head = parse_request(raw.substr(0, head_end + 4));
        std::size_t length = 0;
        if (auto cl = head.header("Content-Length")) length = std::strtoull(cl->c_str(), nullptr, 10);
        total = head_end + 4 + length;
      }
    }
  }

  ScriptedReply reply;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the reply is chosen, so a test sees the request even for a reply that never
    // comes; the reply is copied under the lock, so later `set_reply` calls don't affect it.
    requests_.push_back(parse_request(std::move(raw)));
    if (!queued_.empty()) {
      reply = std::move(queued_.front());
      queued_.pop_front();
    } else {
      reply = default_reply_;
    }
  }

  // Loops over partial sends; false when the peer is gone, with MSG_NOSIGNAL keeping that from
  // raising SIGPIPE.
  auto send_all = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };

  if (reply.reset) {
    linger hard{1, 0};  // closing with zero linger sends a reset instead of an orderly end
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(fd);
    return;
  }
  if (reply.never_answer) {
    wait_for_stop(std::nullopt);
    close(fd);
    return;
  }
  // A stop during the stall closes at once, without a reply.
  if (reply.stall_before_head.count() > 0 && wait_for_stop(reply.stall_before_head)) {
    close(fd);
    return;
  }

  std::string out;
  if (reply.raw) {
    out = *reply.raw;
  } else {
    out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    for (const std::string& h : reply.headers) out += h + "\r\n";
    // Content-Length always counts the whole body, even when part of it is delayed.
    if (reply.content_length) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    std::size_t head_size = out.size();
    out += reply.body;
    if (reply.stall_in_body.count() > 0) {
      // Example: a 10-byte body with `body_bytes_before_stall` 4 sends head plus 4 bytes, waits,
      // then the other 6; a count over the body size is capped at it. Stalls apply only to
      // formatted replies, not to `raw`.
      std::size_t first = head_size + std::min(reply.body_bytes_before_stall, reply.body.size());
      if (!send_all(std::string_view(out).substr(0, first)) || wait_for_stop(reply.stall_in_body)) {
        close(fd);
        return;
      }
      out.erase(0, first);
    }
  }
  send_all(out);

  // An orderly end: the client reads to the end of the stream before the socket goes.
  shutdown(fd, SHUT_WR);
  // Drains what the client still sends, until 2 s of quiet, its close or the stop signal, so
  // unread input doesn't turn the close into a reset.
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    int r = poll(p, 2, 2000);
    if (r <= 0 || (p[1].revents & POLLIN) != 0) break;
    char buf[4096];
    if (recv(fd, buf, sizeof buf, 0) <= 0) break;
  }
  close(fd);
}

}  // namespace testing_support
