#pragma once

#include <optional>
#include <string>

#include "json/json.h"

namespace auth {

/// The reply of `login`: exactly one of `error` and `username` is present; `ok` is true exactly with `username`.
struct LoginResult {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<std::string> username;

  bool operator==(const LoginResult&) const = default;
};

/// {"ok":…,"error":…,"username":…}, always all three keys, none as null.
json::Value to_json(const LoginResult& result);

}  // namespace auth
