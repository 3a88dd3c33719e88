// The program's own requests to the file server, against a loopback stand-in: what goes on the wire, how
// replies and broken connections are read, and the deadlines. Nothing here reaches the credential store.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "auth/login.h"
#include "config/deployment.h"
#include "support/login_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::literals;
using testing_support::LoginServer;
using testing_support::ScriptedReply;

// Start of the unreachable-server message; each test appends the HTTP client's error text and a
// closing parenthesis.
const std::string kCantReach = "Can't reach Korrin Tarvine Cloud right now. Check your internet connection. (";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class AccountHttp : public ::testing::Test {
 protected:
  AccountHttp() { server.install_as_api_base(); }

  testing_support::NoProxy no_proxy_;
  LoginServer server;
};

TEST_F(AccountHttp, SignInSendsTheJsonBodyAndOnlyTheTransportsHeaders) {
  // A 401 reply ends each sign-in after exactly one request. Quotes and backslashes are escaped in
  // the JSON, non-ASCII goes out as raw UTF-8, recaptcha is always empty, and only four headers
  // are sent, with Content-Length counting bytes.
  server.set_reply({.status = 401});
  struct Case {
    std::string username;
    std::string password;
    std::string body;
  };
  const Case cases[] = {
      {"ann@example.com", "pw", R"({"username":"ann@example.com","password":"pw","recaptcha":""})"},
      {"say \"hi\"", "back\\slash", R"({"username":"say \"hi\"","password":"back\\slash","recaptcha":""})"},
      {"Zoë@例え.jp", "пароль", R"({"username":"Zoë@例え.jp","password":"пароль","recaptcha":""})"},
      {"", "", R"({"username":"","password":"","recaptcha":""})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(auth::login(c.username, c.password).error, "Incorrect email or password.");
  }

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    SCOPED_TRACE(r.raw);
    EXPECT_EQ(r.request_line, "POST /api/login HTTP/1.1");
    EXPECT_EQ(r.body, cases[i].body);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(cases[i].body.size()));
    EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    std::set<std::string> names;
    for (const auto& [name, value] : r.headers) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"Host", "Accept", "Content-Type", "Content-Length"}))
        << "no user agent, cookie, authorisation, compression or expectation";
  }
}

TEST_F(AccountHttp, SessionCheckSendsTheTokenUnchanged) {
  // Each token goes out byte for byte in a single X-Auth header, tabs, blanks and non-ASCII
  // included, on a GET with no body and no content type.
  server.set_reply({.status = 204});
  const std::string tokens[] = {"abc.DEF-123_~", "with\ttab", "ünï©ødé", "quote\"back\\slash;comma,", " padded "};
  for (const std::string& token : tokens) EXPECT_TRUE(auth::verify_session(token)) << token;

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(tokens));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    SCOPED_TRACE(r.raw);
    EXPECT_EQ(r.request_line, "GET /api/resources/ HTTP/1.1");
    EXPECT_NE(r.raw.find("\r\nX-Auth: " + tokens[i] + "\r\n"), std::string::npos);
    EXPECT_EQ(r.header_count("X-Auth"), 1u);
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_EQ(r.header_count("User-Agent"), 0u);
    EXPECT_EQ(r.header_count("Content-Type"), 0u);
    EXPECT_EQ(r.body, "");
  }

  // An empty token still goes out, as an empty header.
  EXPECT_TRUE(auth::verify_session(""));
  // The latest request, the one made with the empty token.
  auto empty = server.requests().back();
  EXPECT_EQ(empty.header_count("X-Auth"), 1u) << empty.raw;
  EXPECT_EQ(empty.header("X-Auth"), "");
}

TEST_F(AccountHttp, ATokenAHeaderCannotCarryIsNeverSent) {
  // Line breaks, NUL, DEL and other control bytes are refused before any connection is made, so a
  // token can never add a header of its own.
  server.set_reply({.status = 200});
  const std::string tokens[] = {"tok\n", "tok\r\nX-Injected: 1", "tok\r", "\x7F", "a\0b"s, "\x01tok", "tok\x1F"};
  for (const std::string& token : tokens) EXPECT_FALSE(auth::verify_session(token));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(AccountHttp, SessionCheckAcceptsExactlyTheSuccessStatuses) {
  // Only 200 to 299 are valid, whatever the reason phrase or body; 3xx, 304 included, counts as
  // invalid.
  struct Case {
    int status;
    bool valid;
  };
  const Case cases[] = {{200, true},  {204, true},  {299, true},  {300, false}, {304, false},
                        {401, false}, {403, false}, {404, false}, {500, false}, {599, false}};
  for (const Case& c : cases) {
    server.set_reply({.status = c.status, .reason = "Whatever", .body = "ignored"});
    EXPECT_EQ(auth::verify_session("tok"), c.valid) << c.status;
  }
}

TEST_F(AccountHttp, SessionCheckDoesNotWaitForTheBody) {
  // The reply stalls 60 seconds after one body byte. Returning in under 7 seconds shows the check
  // decides on the status line and headers alone.
  server.set_reply({.status = 200, .body = "a body that never ends", .body_bytes_before_stall = 1, .stall_in_body = 60s});
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(auth::verify_session("tok"));
  EXPECT_LT(seconds_since(start), 7.0) << "the reply head is enough";
}

TEST_F(AccountHttp, BrokenConnectionsGiveTheClientsErrorText) {
  const std::string url = server.base_url() + "/api/login";
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string error;
  };
  // A reset, an empty close and a reply that is not HTTP all read as a send error; a redirect to
  // the same path reads as a redirect error.
  const Case cases[] = {
      {"reset after the request", {.reset = true}, "error sending request for url (" + url + ")"},
      {"closed without a reply", {.raw = ""}, "error sending request for url (" + url + ")"},
      {"no HTTP reply", {.raw = "hello there\r\n\r\n"}, "error sending request for url (" + url + ")"},
      {"redirect loop",
       {.status = 302, .reason = "Found", .headers = {"Location: /api/login"}},
       "error following redirect for url (" + url + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_reply(c.reply);
    auth::LoginResult result = auth::login("ann", "pw");
    EXPECT_EQ(result, (auth::LoginResult{false, kCantReach + c.error + ")", std::nullopt}));
  }
  // The loop is followed ten times, and the eleventh redirect is refused.
  EXPECT_EQ(server.request_count(), 3u + 11u);
}

TEST_F(AccountHttp, ARefusedConnectionGivesTheClientsErrorText) {
  // A bound socket that does not listen refuses connections, and keeps its port from anyone else.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in addr lets the kernel choose a free port, which getsockname then reads back.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  // Points both calls below at the refusing port.
  config::Deployment d = config::deployment();
  d.api_base = base;
  config::install_deployment(d);

  EXPECT_EQ(auth::login("ann", "pw").error, kCantReach + "error sending request for url (" + base + "/api/login))");
  EXPECT_FALSE(auth::verify_session("tok"));
  // Closed only after both calls, so no other listener can take the port in between.
  close(fd);
}

TEST_F(AccountHttp, AnAddressThatIsNoWebAddressIsABuilderError) {
  struct Case {
    std::string api_base;
    std::string error;
  };
  // Both unparsable bases give the bare builder error. The ftp base gives it with the full sign-in
  // URL, so /api/login was joined on before the scheme was refused.
  const Case cases[] = {
      {"not an address", "builder error"},
      {"", "builder error"},
      {"ftp://127.0.0.1:9", "builder error for url (ftp://127.0.0.1:9/api/login)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api_base);
    config::Deployment d = config::deployment();
    d.api_base = c.api_base;
    config::install_deployment(d);
    EXPECT_EQ(auth::login("ann", "pw").error, kCantReach + c.error + ")");
    EXPECT_FALSE(auth::verify_session("tok"));
  }
}

TEST_F(AccountHttp, SignInGivesUpTenSecondsAfterSendingWhenNoHeadComes) {
  // No reply head ever comes. The sign-in must give up near ten seconds with a send error and no
  // retry, as the single recorded request shows.
  server.set_reply({.never_answer = true});
  auto start = std::chrono::steady_clock::now();
  auth::LoginResult result = auth::login("ann", "pw");
  double elapsed = seconds_since(start);
  EXPECT_EQ(result.error, kCantReach + "error sending request for url (" + server.base_url() + "/api/login))");
  EXPECT_GE(elapsed, 9.5);
  EXPECT_LE(elapsed, 12.0);
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(AccountHttp, SignInDeadlineCoversTheWholeExchange) {
  // Head and body each come well within ten seconds, but not both together.
  server.set_reply({.status = 200,
                    .body = "token-token",
                    .stall_before_head = 6s,
                    .body_bytes_before_stall = 2,
                    .stall_in_body = 6s});
  auto start = std::chrono::steady_clock::now();
  auth::LoginResult result = auth::login("ann", "pw");
  double elapsed = seconds_since(start);
  // 6 s before the head plus 6 s inside the body makes 12 s, past the 10 s deadline, which cuts
  // the body after its two bytes. A cut body reads as an unexpected response, not as a connection
  // error.
  EXPECT_EQ(result, (auth::LoginResult{false, "Unexpected response from server.", std::nullopt}));
  EXPECT_GE(elapsed, 9.5);
  EXPECT_LE(elapsed, 12.0);
}

TEST_F(AccountHttp, SessionCheckGivesUpEightSecondsAfterSending) {
  // The session check's deadline is eight seconds, shorter than the sign-in's ten.
  server.set_reply({.never_answer = true});
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(auth::verify_session("tok"));
  double elapsed = seconds_since(start);
  EXPECT_GE(elapsed, 7.5);
  EXPECT_LE(elapsed, 10.0);
}

}  // namespace
