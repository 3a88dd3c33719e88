/*
 * Converts the storage credential to JSON and back. Writing yields an ordered object with user,
 * then pass; reading takes strict JSON in object or two-element array form.
 */
#include "credential/storage_credential.h"

#include "json/json.h"

namespace credential {

json::Value to_json(const StorageCredential& credential) {
  json::Value v = json::Value::object();
  v["user"] = credential.user;
  v["pass"] = credential.pass;
  return v;
}

std::string to_compact_json(const StorageCredential& credential) { return json::compact(to_json(credential)); }

std::optional<StorageCredential> parse_storage_credential(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return std::nullopt;
  // The array form is positional: ["u", "p"] gives user "u" and pass "p". An object without "pass"
  // yields nullptr, which required_text rejects.
  auto fields = json::record_fields(*value, {"user", "pass"});
  if (!fields) return std::nullopt;
  auto user = json::required_text((*fields)[0]);
  auto pass = json::required_text((*fields)[1]);
  if (!user || !pass) return std::nullopt;
  return StorageCredential{std::move(*user), std::move(*pass)};
}

}  // namespace credential
