/*
 * Checks two encodings used for sign-in: the JSON body of a login request, and the text that
 * status_text builds from an HTTP status code.
 */
#include <gtest/gtest.h>

#include <string>

#include "auth/http_status.h"
#include "auth/login.h"

namespace {

TEST(LoginRequestBody, IsCompactInFieldOrderAndEscapedOnlyWhereJsonRequires) {
  struct Case {
    std::string username;
    std::string password;
    std::string body;
  };
  const Case cases[] = {
      {"ann@example.com", "secret", R"({"username":"ann@example.com","password":"secret","recaptcha":""})"},
      {"a\"b", "p\\q", R"({"username":"a\"b","password":"p\\q","recaptcha":""})"},
      {"Zoë 日本", "пароль😀", R"({"username":"Zoë 日本","password":"пароль😀","recaptcha":""})"},
      {"\n\t\x01\x7F", "/", "{\"username\":\"\\n\\t\\u0001\x7F\",\"password\":\"/\",\"recaptcha\":\"\"}"},
      {"", "", R"({"username":"","password":"","recaptcha":""})"},
      // Bytes that are no UTF-8 cannot go into JSON text as they are.
      {"a\xFF", "x", R"({"username":"a�","password":"x","recaptcha":""})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.username);
    EXPECT_EQ(auth::to_json_body(auth::LoginRequest{c.username, c.password, ""}), c.body);
  }
}

TEST(StatusText, UsesTheRegisteredReasonPhrase) {
  struct Case {
    long status;
    std::string text;
  };
  // The expected text is the code, a space and its reason phrase. Codes taken as having none (306,
  // 418, 599 and 999) get "<unknown status code>" instead.
  const Case cases[] = {
      {200, "200 OK"},
      {302, "302 Found"},
      {404, "404 Not Found"},
      {413, "413 Content Too Large"},
      {422, "422 Unprocessable Content"},
      {500, "500 Internal Server Error"},
      {511, "511 Network Authentication Required"},
      {306, "306 <unknown status code>"},
      {418, "418 <unknown status code>"},
      {599, "599 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  // A failure shows both strings, and each starts with the code, so no trace is needed.
  for (const Case& c : cases) EXPECT_EQ(auth::status_text(c.status), c.text);
}

}  // namespace
