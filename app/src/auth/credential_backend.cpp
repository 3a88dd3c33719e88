/*
 * Keeps one process-wide backend, built as the Secret Service backend on first use. One mutex
 * guards every read of it and every test swap, and callers always get copies.
 */
#include "auth/credential_backend.h"

#include <mutex>
#include <utility>

namespace auth {

namespace {

std::mutex backend_mutex;

CredentialBackend& installed() {
  static CredentialBackend backend = secret_service_backend();
  return backend;
}

}  // namespace

CredentialBackend current_backend() {
  std::lock_guard lock(backend_mutex);
  return installed();
}

namespace testing {

CredentialBackend install_backend(CredentialBackend backend) {
  std::lock_guard lock(backend_mutex);
  return std::exchange(installed(), std::move(backend));
}

}  // namespace testing

}  // namespace auth
