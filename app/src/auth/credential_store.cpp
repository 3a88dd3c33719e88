/*
 * Keeps the program's secrets under one fixed service name: session tokens keyed by user name, and
 * the storage credential under a fixed account. Every function takes a copy of the current
 * backend, asks it to address the entry, then reads, writes or removes it. Writers pass the
 * store's error text back. Readers and the clearer turn every failure into none or silence.
 */
#include "auth/credential_store.h"

#include "auth/credential_backend.h"
#include "config/deployment.h"

namespace auth {

namespace {

constexpr const char* kService = "KorrinTarvineCloud";
constexpr const char* kStorageAccount = "korrin_cloud_storage_credential";

}  // namespace

util::Status store_token(const std::string& username, const std::string& token) {
  CredentialBackend store = current_backend();
  auto entry = store.address(kService, username);
  if (!entry) return util::Error{entry.error()};
  return store.write(*entry, token);
}

std::optional<std::string> get_stored_token(const std::string& username) {
  CredentialBackend store = current_backend();
  auto entry = store.address(kService, username);
  if (!entry) return std::nullopt;
  auto secret = store.read(*entry);
  if (!secret) return std::nullopt;
  return std::move(*secret);
}

void clear_token(const std::string& username) {
  CredentialBackend store = current_backend();
  auto entry = store.address(kService, username);
  if (!entry) return;
  (void)store.remove(*entry);
}

std::optional<credential::StorageCredential> get_storage_credential() {
  CredentialBackend store = current_backend();
  auto entry = store.address(kService, kStorageAccount);
  if (!entry) return std::nullopt;
  // A failed read and a secret that does not parse both fall through to the default below.
  if (auto secret = store.read(*entry)) {
    if (auto credential = credential::parse_storage_credential(*secret)) return credential;
  }
  // Missing, unreadable or invalid: the default takes its place. A failed write is not reported, so the
  // next call finds no readable entry and tries again.
  credential::StorageCredential fallback = config::deployment().default_storage_credential;
  (void)set_storage_credential(fallback.user, fallback.pass);
  // Returned even when the write above failed.
  return fallback;
}

util::Status set_storage_credential(const std::string& user, const std::string& pass) {
  CredentialBackend store = current_backend();
  auto entry = store.address(kService, kStorageAccount);
  if (!entry) return util::Error{entry.error()};
  // The compact JSON written here is what get_storage_credential parses back.
  return store.write(*entry, credential::to_compact_json(credential::StorageCredential{user, pass}));
}

}  // namespace auth
