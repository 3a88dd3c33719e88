/*
 * Turns a sign-in outcome into the JSON object the page reads, passing each optional text through
 * optional_text_value.
 */
#include "auth/login_result.h"

namespace auth {

json::Value to_json(const LoginResult& result) {
  json::Value v = json::Value::object();
  v["ok"] = result.ok;
  v["error"] = json::optional_text_value(result.error);
  v["username"] = json::optional_text_value(result.username);
  return v;
}

}  // namespace auth
