#pragma once
// The program's secrets in the OS credential store, under the service "KorrinTarvineCloud": one session token
// per user name, and the one storage credential. These five functions are the only way in.

#include <optional>
#include <string>

#include "credential/storage_credential.h"
#include "util/result.h"

namespace auth {

/// Stores the token under the user name (both exactly as given); the store's own error text on failure.
util::Status store_token(const std::string& username, const std::string& token);

/// The token stored under the user name; none on any failure.
std::optional<std::string> get_stored_token(const std::string& username);

/// Deletes the user's token; every failure, a missing entry included, is ignored.
void clear_token(const std::string& username);

/// The stored storage credential; when none is readable, the deployment's default, written to the store.
/// None only when the store refuses to address the entry.
std::optional<credential::StorageCredential> get_storage_credential();

/// Stores the credential in its compact JSON form; the store's own error text on failure.
util::Status set_storage_credential(const std::string& user, const std::string& pass);

}  // namespace auth
