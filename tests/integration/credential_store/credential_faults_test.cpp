#include <gtest/gtest.h>

#include "auth/credential_store.h"
#include "config/deployment.h"
#include "support/fault_credential_backend.h"
#include "support/temp_dir.h"

namespace {

using testing_support::FaultCredentialStore;

const credential::StorageCredential kDefault{"dav-user", "dav-pass"};

void use_default_credential() {
  config::Deployment d = config::deployment_defaults();
  d.default_storage_credential = kDefault;
  config::install_deployment(d);
}

TEST(CredentialFaults, RefusedAddressGivesNoneAndWritesNothing) {
  use_default_credential();
  FaultCredentialStore store;
  store.state().refuse_address = "The credential store is locked";
  store.state().entries[{"KorrinTarvineCloud", "alice"}] = "token";

  EXPECT_EQ(auth::get_storage_credential(), std::nullopt);
  EXPECT_EQ(auth::get_stored_token("alice"), std::nullopt);
  auth::clear_token("alice");
  EXPECT_EQ(auth::store_token("alice", "t2").error(), "The credential store is locked");
  EXPECT_EQ(auth::set_storage_credential("u", "p").error(), "The credential store is locked");

  EXPECT_EQ(store.state().write_attempts, 0);
  EXPECT_EQ(store.state().entries.size(), 1u);
  EXPECT_EQ(store.state().entries.begin()->second, "token");
}

TEST(CredentialFaults, FailedWriteOfDefaultStillReturnsItAndNextCallTriesAgain) {
  use_default_credential();
  FaultCredentialStore store;
  store.state().fail_write = "Cannot create an item in a locked collection";

  EXPECT_EQ(auth::get_storage_credential(), kDefault);
  EXPECT_EQ(store.state().write_attempts, 1);
  EXPECT_EQ(auth::get_storage_credential(), kDefault);
  EXPECT_EQ(store.state().write_attempts, 2);

  // Once the store takes writes again, the default lands and is then only read.
  store.state().fail_write.clear();
  EXPECT_EQ(auth::get_storage_credential(), kDefault);
  EXPECT_EQ(auth::get_storage_credential(), kDefault);
  EXPECT_EQ(store.state().write_attempts, 3);
  EXPECT_EQ((store.state().entries[{"KorrinTarvineCloud", "korrin_cloud_storage_credential"}]),
            R"({"user":"dav-user","pass":"dav-pass"})");
}

TEST(CredentialFaults, FailedWriteReturnsTheStoreTextUnchanged) {
  FaultCredentialStore store;
  store.state().fail_write = "Cannot create an item in a locked collection";
  EXPECT_EQ(auth::store_token("alice", "t").error(), "Cannot create an item in a locked collection");
  EXPECT_EQ(auth::set_storage_credential("u", "p").error(), "Cannot create an item in a locked collection");
  EXPECT_EQ(auth::get_stored_token("alice"), std::nullopt);
}

// The real backend, with no session bus to reach: the store refuses to address, in libsecret's own words.
TEST(CredentialFaults, NoSessionBusIsARefusedAddress) {
  use_default_credential();
  testing_support::TempDir dir;
  testing_support::EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());

  auto stored = auth::store_token("alice", "t");
  ASSERT_FALSE(stored.ok());
  EXPECT_NE(stored.error().find("connect"), std::string::npos) << stored.error();
  EXPECT_EQ(auth::set_storage_credential("u", "p").error(), stored.error());
  EXPECT_EQ(auth::get_stored_token("alice"), std::nullopt);
  EXPECT_EQ(auth::get_storage_credential(), std::nullopt);
  auth::clear_token("alice");
}

}  // namespace
