/*
 * Swaps in a credential backend made of four lambdas over a shared in-memory map for the object's
 * lifetime, and the destructor puts back the backend that was in force before. Every lambda reads
 * `State` when it is called, so changes made through `state()` apply to later calls.
 */
#include "support/fault_credential_backend.h"

namespace testing_support {

FaultCredentialStore::FaultCredentialStore() : state_(std::make_shared<State>()) {
  std::shared_ptr<State> s = state_;
  auto key = [](const auth::CredentialEntry& e) { return std::make_pair(e.service, e.account); };
  auth::CredentialBackend fake{
      [s](const std::string& service, const std::string& account) -> util::Result<auth::CredentialEntry> {
        // The address step only echoes service and account back, so a set refusal text is the only
        // way it fails.
        if (!s->refuse_address.empty()) return util::Error{s->refuse_address};
        return auth::CredentialEntry{service, account, nullptr};
      },
      [s, key](const auth::CredentialEntry& e) -> util::Result<std::string> {
        auto it = s->entries.find(key(e));
        if (it == s->entries.end()) return util::Error{"no entry"};
        return it->second;
      },
      [s, key](const auth::CredentialEntry& e, const std::string& secret) -> util::Status {
        // Counted before the failure check, so refused writes count as attempts too.
        ++s->write_attempts;
        if (!s->fail_write.empty()) return util::Error{s->fail_write};
        s->entries[key(e)] = secret;
        return {};
      },
      [s, key](const auth::CredentialEntry& e) -> util::Status {
        s->entries.erase(key(e));
        return {};
      },
  };
  previous_ = auth::testing::install_backend(std::move(fake));
}

FaultCredentialStore::~FaultCredentialStore() { auth::testing::install_backend(std::move(previous_)); }

}  // namespace testing_support
