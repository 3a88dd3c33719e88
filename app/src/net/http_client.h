#pragma once
// The one HTTP client of the program's own requests (the file server's API, the update address). A client
// serves one request and is dropped with it: nothing (connection, cookie, setting) outlives it. Its settings
// are a total deadline for the whole exchange, counted from the moment the request is sent, and the limits
// below (by default: no body limit, at most ten redirects in a row); everything else is the transport's
// default: no user agent, no cookies, no compression, "Accept: */*", certificates verified, proxies from the
// environment, redirects followed.
//
// Error texts are one line: "builder error" when the client or the request cannot be made, else "error
// sending request" or "error following redirect", then " for url (ADDRESS)" with the address of the
// request the failure belongs to, without its user name and password (`url_for_text`).

#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace net::http {

struct Request {
  enum class Method { get, post };
  Method method = Method::get;
  std::string url;
  /// Header lines "Name: value" beyond the transport's own.
  std::vector<std::pair<std::string, std::string>> headers;
  /// Sent as is with its length; only for POST.
  std::string body;
};

/// Whether the body of a reply is wanted, decided once its head is known.
enum class BodyPolicy { never, on_success };

struct Reply {
  long status = 0;
  /// The first Content-Type header of the final reply, if any.
  std::optional<std::string> content_type;
  /// True when the body was wanted and arrived whole; `body` then holds it.
  bool body_complete = false;
  /// True when the body was longer than the client's body limit; its reading stopped there.
  bool body_over_limit = false;
  std::string body;
};

/// True when a header can carry the value: no control character other than tab, no DEL.
bool header_value_allowed(std::string_view value);

/// Bounds for requests whose replies may be large or wander (the update package).
struct ClientLimits {
  std::size_t max_body_bytes = std::numeric_limits<std::size_t>::max();
  /// Redirects followed in a row; one more fails with "error following redirect".
  long max_redirects = 10;
};

class Client {
 public:
  /// A client whose requests must end within `limit`; "builder error" when it cannot be made.
  static util::Result<Client> make(std::chrono::milliseconds limit, ClientLimits limits = {});

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  /// Sends the request and waits for the final reply head, following redirects. Past the head, the body is
  /// read whole only when `policy` wants it for this status (2xx for `on_success`); otherwise the exchange
  /// ends there. A body that cannot be read (connection lost, deadline reached) still gives the reply, with
  /// `body_complete` false. Fails with the client's error text when the request cannot be built or sent or
  /// no final reply head arrives within the deadline.
  util::Result<Reply> send(const Request& request, BodyPolicy policy);

 private:
  struct Impl;
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace net::http
