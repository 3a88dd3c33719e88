#pragma once
// The storage account record, below both the deployment settings (its default) and the credential store
// (where it is kept), so that neither has to know the other.

#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace credential {

/// The storage (WebDAV) user name and password that the sync tool uses.
struct StorageCredential {
  std::string user;
  std::string pass;

  bool operator==(const StorageCredential&) const = default;
};

/// {"user":…,"pass":…}, keys in this order.
json::Value to_json(const StorageCredential& credential);

/// The compact text of `to_json`: the form kept in the credential store and sent to the page.
std::string to_compact_json(const StorageCredential& credential);

/// Strict reading of a stored credential: an object with both texts (other keys skipped) or an array of
/// exactly two texts, user first. None for anything else.
std::optional<StorageCredential> parse_storage_credential(std::string_view text);

}  // namespace credential
