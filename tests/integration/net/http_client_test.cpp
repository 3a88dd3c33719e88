// The HTTP client against a loopback stand-in server: redirects and how bodies are read or given up.

#include "net/http_client.h"

#include <gtest/gtest.h>

#include <string>

#include "support/login_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::literals;
using testing_support::LoginServer;
using testing_support::ScriptedReply;

class HttpClient : public ::testing::Test {
 protected:
  testing_support::NoProxy no_proxy_;
  LoginServer server;
};

TEST_F(HttpClient, RedirectsAreFollowedAsTheClientDoes) {
  // 307 repeats the request as it was; 303 turns it into a GET without a body.
  server.queue_reply({.status = 307, .headers = {"Location: /api/login-again"}});
  server.queue_reply({.status = 303, .headers = {"Location: " + server.base_url() + "/api/token"}});
  server.queue_reply({.status = 200, .body = "tok"});

  auto client = net::http::Client::make(10s);
  ASSERT_TRUE(client);
  net::http::Request request{net::http::Request::Method::post, server.base_url() + "/api/login",
                              {{"Content-Type", "application/json"}}, "{}"};
  auto reply = client->send(request, net::http::BodyPolicy::on_success);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(reply->body_complete);
  EXPECT_EQ(reply->body, "tok");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].request_line, "POST /api/login-again HTTP/1.1");
  EXPECT_EQ(requests[1].body, "{}");
  EXPECT_EQ(requests[2].request_line, "GET /api/token HTTP/1.1");
  EXPECT_EQ(requests[2].body, "");
}

TEST_F(HttpClient, BodiesAreReadWholeOrReportedIncomplete) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    long status;
    bool complete;
    std::size_t size;
  };
  const std::string big(8u << 20, 'x');
  const Case cases[] = {
      {"large body", {.status = 200, .body = big}, 200, true, big.size()},
      {"shorter than its length", {.raw = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, 200, false, 0},
      {"broken chunks", {.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n"}, 200, false, 0},
      {"until the connection ends", {.status = 201, .body = "tok", .content_length = false}, 201, true, 3},
      {"failure bodies are not read", {.status = 404, .body = "Not here"}, 404, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_reply(c.reply);
    auto client = net::http::Client::make(10s);
    ASSERT_TRUE(client);
    auto reply = client->send({net::http::Request::Method::get, server.base_url() + "/x", {}, ""},
                              net::http::BodyPolicy::on_success);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body_complete, c.complete);
    EXPECT_EQ(reply->body.size(), c.size);
  }
}

TEST_F(HttpClient, LimitsBoundTheBodyAndTheRedirects) {
  net::http::ClientLimits limits{.max_body_bytes = 10, .max_redirects = 2};
  struct Case {
    const char* name;
    std::vector<ScriptedReply> replies;
    std::string error;  // empty: a reply
    bool complete;
    bool over;
  };
  const ScriptedReply hop{.status = 302, .headers = {"Location: /again"}};
  const Case cases[] = {
      {"body at the limit", {{.body = "0123456789"}}, "", true, false},
      {"body over the limit", {{.body = "0123456789x"}}, "", false, true},
      {"body over the limit, no length", {{.body = "0123456789x", .content_length = false}}, "", false, true},
      {"redirects at the limit", {hop, hop, {.body = "ok"}}, "", true, false},
      {"one redirect too many", {hop, hop, hop, {.body = "ok"}}, "error following redirect for url (", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginServer fresh;
    for (const auto& r : c.replies) fresh.queue_reply(r);
    auto client = net::http::Client::make(10s, limits);
    ASSERT_TRUE(client);
    auto reply = client->send({net::http::Request::Method::get, fresh.base_url() + "/x", {}, ""},
                              net::http::BodyPolicy::on_success);
    if (!c.error.empty()) {
      EXPECT_EQ(reply.error().substr(0, c.error.size()), c.error);
      continue;
    }
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->body_complete, c.complete);
    EXPECT_EQ(reply->body_over_limit, c.over);
  }
}

// The address goes into the error text without its user name and password, also when a redirect put them
// there.
TEST_F(HttpClient, ErrorTextsNameTheAddressWithoutItsCredentials) {
  auto with_credentials = [](const std::string& base) { return "http://user:secret@" + base.substr(7); };
  std::string down;
  {
    LoginServer gone;
    down = gone.base_url();
  }
  const ScriptedReply hop{.status = 302, .headers = {"Location: " + with_credentials(server.base_url()) + "/again"}};
  for (int i = 0; i < 11; ++i) server.queue_reply(hop);
  struct Case {
    const char* name;
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"server down", with_credentials(down) + "/x", "error sending request for url (" + down + "/x)"},
      {"redirects without end", server.base_url() + "/x",
       "error following redirect for url (" + server.base_url() + "/again)"},
      {"not a web address", "ftp://user:secret@127.0.0.1/x", "builder error for url (ftp://127.0.0.1/x)"},
  };
  for (const Case& c : cases) {
    auto client = net::http::Client::make(10s);
    ASSERT_TRUE(client);
    auto reply = client->send({net::http::Request::Method::get, c.url, {}, ""}, net::http::BodyPolicy::on_success);
    EXPECT_EQ(reply.error(), c.error) << c.name;
  }
}

}  // namespace
