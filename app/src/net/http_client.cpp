#include "net/http_client.h"

#include <curl/curl.h>

#include <mutex>
#include <new>
#include <string_view>

#include "net/url_text.h"
#include "util/ascii.h"

namespace net::http {

namespace {

constexpr const char* kBuilderError = "builder error";

void init_curl_once() {
  // libcurl's global set-up is not safe to race with other threads' first transfers.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header lines come with their line end.
std::string_view trim_field(std::string_view v) { return util::trim_bytes(v, " \t\r\n"); }

// What the transfer has seen so far. libcurl hands over the heads of interim (1xx) replies and of the
// redirects it follows too; only the final head counts.
struct Exchange {
  BodyPolicy policy = BodyPolicy::never;
  std::size_t max_body_bytes = 0;

  long status = 0;
  bool location = false;
  std::optional<std::string> content_type;
  bool redirect_pending = false;

  bool head_done = false;
  bool want_body = false;
  bool body_over_limit = false;
  std::string body;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (x.head_done) return n;  // trailers after a chunked body

  if (line.starts_with("HTTP/")) {
    x.status = 0;
    x.location = false;
    x.content_type.reset();
    x.redirect_pending = false;
    std::size_t sp = line.find(' ');
    for (std::size_t i = sp == std::string_view::npos ? line.size() : sp + 1; i < line.size(); ++i) {
      if (line[i] < '0' || line[i] > '9') break;
      x.status = x.status * 10 + (line[i] - '0');
    }
    return n;
  }

  if (trim_field(line).empty()) {
    if (x.status >= 100 && x.status < 200) return n;  // interim reply; the real one follows
    // libcurl follows every 3xx that names a non-empty Location, so that head is not the last one.
    if (x.status >= 300 && x.status < 400 && x.location) {
      x.redirect_pending = true;
      return n;
    }
    x.head_done = true;
    x.want_body = x.policy == BodyPolicy::on_success && x.status >= 200 && x.status <= 299;
    // Returning short ends the transfer here: a body nobody reads is not waited for.
    return x.want_body ? n : 0;
  }

  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view name = line.substr(0, colon);
  std::string_view value = trim_field(line.substr(colon + 1));
  if (util::ascii_iequals(name, "location") && !value.empty()) x.location = true;
  if (util::ascii_iequals(name, "content-type") && !x.content_type) x.content_type = std::string(value);
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (!x.head_done || !x.want_body) return n;
  if (n > x.max_body_bytes - x.body.size()) {
    x.body_over_limit = true;
    return 0;  // ends the transfer: the rest is not waited for
  }
  try {
    x.body.append(data, n);
  } catch (const std::bad_alloc&) {
    return 0;  // a body too big to hold counts as one that could not be read
  }
  return n;
}

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
};

// The request address must be an absolute http or https address before anything is sent.
util::Status check_url(const std::string& url) {
  UrlHandle u;
  if (u.h == nullptr || curl_url_set(u.h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return util::Error{kBuilderError};
  }
  char* scheme = nullptr;
  if (curl_url_get(u.h, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return util::Error{kBuilderError};
  std::string_view s(scheme);
  bool web = s == "http" || s == "https";
  curl_free(scheme);
  if (!web) return util::Error{std::string(kBuilderError) + " for url (" + url_for_text(url) + ")"};
  return {};
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

}  // namespace

bool header_value_allowed(std::string_view value) {
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

struct Client::Impl {
  CURL* curl = nullptr;
  ClientLimits limits;
  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

util::Result<Client> Client::make(std::chrono::milliseconds limit, ClientLimits limits) {
  init_curl_once();
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  impl->curl = curl_easy_init();
  CURL* c = impl->curl;
  if (c == nullptr) return util::Error{kBuilderError};
  bool ok = curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count())) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            // A proxy's own reply to CONNECT is not the server's head.
            curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
  if (!ok) return util::Error{kBuilderError};
  return Client(std::move(impl));
}

util::Result<Reply> Client::send(const Request& request, BodyPolicy policy) {
  if (util::Status url = check_url(request.url); !url) return util::Error{url.error()};

  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    if (!header_value_allowed(value)) return util::Error{kBuilderError};
    // "Name:" with nothing after it would tell libcurl to drop the header; "Name;" sends it empty.
    if (!headers.add(value.empty() ? name + ";" : name + ": " + value)) return util::Error{kBuilderError};
  }
  // Only what the transport needs goes out: no "Expect: 100-continue" round trip for larger bodies.
  if (!headers.add("Expect:")) return util::Error{kBuilderError};

  Exchange x;
  x.policy = policy;
  x.max_body_bytes = impl_->limits.max_body_bytes;
  CURL* c = impl_->curl;
  bool ok = curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HEADERDATA, &x) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &x) == CURLE_OK;
  if (ok && request.method == Request::Method::post) {
    ok = curl_easy_setopt(c, CURLOPT_POST, 1L) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) ==
             CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
  } else if (ok) {
    ok = curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  }
  if (!ok) return util::Error{kBuilderError};

  CURLcode rc = curl_easy_perform(c);
  // The list and the exchange die with this call; the handle must not point at them afterwards.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);

  if (x.head_done) {
    Reply reply;
    reply.status = x.status;
    reply.content_type = std::move(x.content_type);
    reply.body_complete = x.want_body && rc == CURLE_OK;
    reply.body_over_limit = x.body_over_limit;
    if (reply.body_complete) reply.body = std::move(x.body);
    return reply;
  }

  const char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  std::string url = effective != nullptr ? effective : request.url;
  bool redirect_failed = rc == CURLE_TOO_MANY_REDIRECTS ||
                         (x.redirect_pending && (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL));
  return util::Error{std::string(redirect_failed ? "error following redirect" : "error sending request") +
                     " for url (" + url_for_text(url) + ")"};
}

}  // namespace net::http
