/*
 * Talks to the file server over HTTP. login posts the name and password as JSON and turns each
 * kind of reply into a LoginResult message. On success it stores the decoded body as the session
 * token through credential_store. verify_session sends the token in a header and judges only the
 * reply status, never reading the body.
 */
#include "auth/login.h"

#include <chrono>

#include "auth/credential_store.h"
#include "config/deployment.h"
#include "json/json.h"
#include "net/http_client.h"
#include "net/http_status.h"
#include "net/text_decoding.h"

namespace auth {

namespace {

constexpr std::chrono::milliseconds kLoginLimit{10000};
constexpr std::chrono::milliseconds kSessionCheckLimit{8000};

// Every failure keeps ok false and username empty, so error is the only field set.
LoginResult failure(std::string message) { return LoginResult{false, std::move(message), std::nullopt}; }

}  // namespace

std::string to_json_body(const LoginRequest& request) {
  json::Value v = json::Value::object();
  v["username"] = request.username;
  v["password"] = request.password;
  v["recaptcha"] = request.recaptcha;
  return json::compact(v);
}

LoginResult login(const std::string& username, const std::string& password) {
  util::Result<net::http::Client> client = net::http::Client::make(kLoginLimit);
  if (!client) return failure("Could not start network client: " + client.error());

  net::http::Request request;
  request.method = net::http::Request::Method::post;
  request.url = config::deployment().api_base + "/api/login";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = to_json_body(LoginRequest{username, password, ""});

  util::Result<net::http::Reply> reply = client->send(request, net::http::BodyPolicy::on_success);
  if (!reply) {
    return failure("Can't reach Korrin Tarvine Cloud right now. Check your internet connection. (" +
                   reply.error() + ")");
  }
  // Checked before the 2xx range so that a refused sign-in gets its own message; a 500, for
  // example, falls to the server-error branch below.
  if (reply->status == 401 || reply->status == 403) return failure("Incorrect email or password.");
  if (reply->status < 200 || reply->status > 299) {
    return failure("Server error (" + net::status_text(reply->status) + "). Please try again shortly.");
  }
  if (!reply->body_complete) return failure("Unexpected response from server.");

  std::string token = net::decode_body(reply->body, reply->content_type);
  // A body that decodes to blank text is never stored as a token.
  if (net::is_blank(token)) return failure("Unexpected response from server.");

  // Reached only after every server check has passed, so a failure here is the one case where the
  // server accepted the sign-in but nothing was saved.
  if (util::Status stored = store_token(username, token); !stored) {
    return failure("Login succeeded but couldn't save session securely: " + stored.error());
  }
  return LoginResult{true, std::nullopt, username};
}

bool verify_session(const std::string& token) {
  util::Result<net::http::Client> client = net::http::Client::make(kSessionCheckLimit);
  if (!client) return false;

  net::http::Request request;
  request.method = net::http::Request::Method::get;
  request.url = config::deployment().api_base + "/api/resources/";
  request.headers = {{"X-Auth", token}};

  util::Result<net::http::Reply> reply = client->send(request, net::http::BodyPolicy::never);
  return reply && reply->status >= 200 && reply->status <= 299;
}

}  // namespace auth
