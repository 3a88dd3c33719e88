/*
 * Checks that the login request body is compact JSON with username, password and recaptcha in that
 * order. Quotes, backslashes and control characters are escaped. Non-ASCII text, the slash and the
 * DEL byte are left as they are, and a byte that is not UTF-8 is replaced.
 */
#include <gtest/gtest.h>

#include <string>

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
    // The username labels whichever case fails.
    SCOPED_TRACE(c.username);
    EXPECT_EQ(auth::to_json_body(auth::LoginRequest{c.username, c.password, ""}), c.body);
  }
}

}  // namespace
