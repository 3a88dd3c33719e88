#pragma once
// Sign-in and session check against the file server: the program's only own HTTP requests. Neither call
// fails: every outcome of a sign-in is a `LoginResult`, every failure of a session check is false. Tokens
// and passwords are never logged.

#include <string>
#include <string_view>

#include "auth/login_result.h"

namespace auth {

/// The body of the sign-in request. Refers to the caller's texts; lives only while the request is built.
struct LoginRequest {
  std::string_view username;
  std::string_view password;
  std::string_view recaptcha;
};

/// {"username":…,"password":…,"recaptcha":…}: compact, keys in this order, escaped only where JSON
/// requires it.
std::string to_json_body(const LoginRequest& request);

/// POSTs the user name and password to API_BASE + "/api/login" (deadline 10 s). On a 2xx reply with a
/// non-blank body, stores the decoded body unchanged as the user's session token and returns the name.
/// Nothing is stored on any failure before that.
LoginResult login(const std::string& username, const std::string& password);

/// True when GET API_BASE + "/api/resources/" with `X-Auth: token` gets a 2xx reply head within 8 s. A token
/// that a header cannot carry (a control character other than tab, or DEL) sends no request: false.
bool verify_session(const std::string& token);

}  // namespace auth
