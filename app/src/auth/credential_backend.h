#pragma once
// The seam between the credential-store functions and the store itself. The program always uses the Secret
// Service backend; tests may put another one in its place to inject faults the real store can't be made to
// show on demand (a refused address, a failed write).

#include <functional>
#include <memory>
#include <string>

#include "util/result.h"

namespace auth {

/// An entry the store agreed to address. `handle` is the backend's own (for the Secret Service: the
/// connection and the default collection); it is released when the last copy of the entry goes.
struct CredentialEntry {
  std::string service;
  std::string account;
  std::shared_ptr<void> handle;
};

/// One credential store. Every error carries the store's own text. Calls block on the calling thread.
struct CredentialBackend {
  /// A handle for (service, account), or the store's refusal (no store reachable, store locked, a name
  /// the store cannot hold). Says nothing about whether the entry exists.
  std::function<util::Result<CredentialEntry>(const std::string& service, const std::string& account)> address;
  /// The entry's secret; an error when there is no entry, access is refused or the secret is not UTF-8 text.
  std::function<util::Result<std::string>(const CredentialEntry&)> read;
  /// Creates the entry or replaces its secret.
  std::function<util::Status(const CredentialEntry&, const std::string& secret)> write;
  /// Deletes the entry.
  std::function<util::Status(const CredentialEntry&)> remove;
};

/// The Secret Service (libsecret) backend: entries carry the attributes `service` and `account` and are
/// written to the default collection.
CredentialBackend secret_service_backend();

/// The backend in use: the Secret Service unless a test installed another.
CredentialBackend current_backend();

namespace testing {

/// Puts `backend` in place of the one in use and returns the one it replaced. For tests only.
CredentialBackend install_backend(CredentialBackend backend);

}  // namespace testing

}  // namespace auth
