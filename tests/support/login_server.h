#pragma once
// A small HTTP/1.1 server on 127.0.0.1 standing in for the file server's sign-in and session-check API. Each
// test tells it what to answer (status, headers, body bytes, stalls, no answer at all, a reset, raw bytes)
// and reads back every request's raw bytes. One connection per request ("Connection: close"); each
// connection is served on a thread of its own, so a stalled one never holds up the next. The destructor
// ends every stall at once and returns promptly.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

struct ScriptedReply {
  int status = 200;
  /// The reason phrase of the status line: the server's own text, which the client must not use.
  std::string reason = "OK";
  /// Header lines, without line ends, sent in this order after the status line.
  std::vector<std::string> headers{};
  std::string body{};
  /// Adds "Content-Length: <size of body>". "Connection: close" is always added.
  bool content_length = true;
  /// Waits this long after reading the request before sending anything.
  std::chrono::milliseconds stall_before_head{0};
  /// Sends the head and this many body bytes, then waits `stall_in_body` before sending the rest.
  std::size_t body_bytes_before_stall = 0;
  std::chrono::milliseconds stall_in_body{0};
  /// Reads the request and then sends nothing, keeping the connection open until the server shuts down.
  bool never_answer = false;
  /// Reads the request and then resets the connection.
  bool reset = false;
  /// When set, these bytes are sent in place of the whole formatted reply (for malformed replies).
  std::optional<std::string> raw{};
};

/// One request as received.
struct RecordedRequest {
  std::string raw;
  std::string request_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body{};

  /// The first value of the header (name compared without case), none when absent.
  std::optional<std::string> header(std::string_view name) const;
  /// How many header lines carry the name (compared without case).
  std::size_t header_count(std::string_view name) const;
};

class LoginServer {
 public:
  LoginServer();
  ~LoginServer();
  LoginServer(const LoginServer&) = delete;
  LoginServer& operator=(const LoginServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:PORT", the value for the deployment's `api_base`.
  std::string base_url() const;
  /// Makes `base_url()` the `api_base` of the deployment in force; the other settings stay.
  void install_as_api_base() const;

  /// The reply to every request that finds no queued reply.
  void set_reply(ScriptedReply reply);
  /// A reply for the next request only; queued replies are used in order before the default one.
  void queue_reply(ScriptedReply reply);

  /// Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;

 private:
  void accept_loop();
  void serve(int fd);
  /// Waits up to `d` (forever when none); true when the server is shutting down.
  bool wait_for_stop(std::optional<std::chrono::milliseconds> d);

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  ScriptedReply default_reply_;
  std::deque<ScriptedReply> queued_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

/// Splits raw request bytes into request line, headers and body.
RecordedRequest parse_request(std::string raw);

}  // namespace testing_support
