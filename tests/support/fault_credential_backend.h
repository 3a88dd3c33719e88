#pragma once
// An in-memory credential store that can be told to fail, installed in place of the Secret Service for the
// life of the object. For the faults the real store can't be made to show on demand.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "auth/credential_backend.h"

namespace testing_support {

class FaultCredentialStore {
 public:
  struct State {
    /// When set, every address is refused with this text.
    std::string refuse_address;
    /// When set, every write fails with this text.
    std::string fail_write;
    std::map<std::pair<std::string, std::string>, std::string> entries;
    int write_attempts = 0;
  };

  FaultCredentialStore();
  ~FaultCredentialStore();
  FaultCredentialStore(const FaultCredentialStore&) = delete;
  FaultCredentialStore& operator=(const FaultCredentialStore&) = delete;

  State& state() { return *state_; }

 private:
  std::shared_ptr<State> state_;
  auth::CredentialBackend previous_;
};

}  // namespace testing_support
