/*
 * Checks load_deployment in three situations. A missing file gives the built-in defaults, and a
 * present file overrides only the keys it names. A malformed file gives an error whose message
 * starts with the file's path and then names the fault. Results are tested for truth, and error()
 * holds the message when loading fails.
 */
#include "config/deployment.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::write_file;

TEST(Deployment, MissingFileGivesBuiltInDefaultsWithEmptyCredential) {
  TempDir dir;
  auto d = config::load_deployment(dir / "deployment.json");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->api_base, config::deployment_defaults().api_base);
  // A missing file leaves the default storage credential with an empty user and an empty password.
  EXPECT_EQ(d->default_storage_credential, (credential::StorageCredential{"", ""}));
}

TEST(Deployment, FileOverridesGivenKeys) {
  TempDir dir;
  write_file(dir / "deployment.json",
             R"({"api_base":"http://127.0.0.1:8080","default_storage_credential":{"user":"u","pass":"p"}})");
  auto d = config::load_deployment(dir / "deployment.json");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->api_base, "http://127.0.0.1:8080");
  EXPECT_EQ(d->default_storage_credential, (credential::StorageCredential{"u", "p"}));
  // Keys the file does not name keep their built-in values.
  EXPECT_EQ(d->app_identifier, config::deployment_defaults().app_identifier);
}

TEST(Deployment, InvalidFileNamesTheFileAndTheFault) {
  TempDir dir;
  struct Case {
    const char* text;
    const char* fault;
  } cases[] = {
      {"{", "not a strict JSON object"},
      {R"({"api_base":1})", "\"api_base\" must be a string"},
      {R"({"api_base":"https://x/"})", "\"api_base\" must be an address without a trailing slash"},
      {R"({"default_storage_credential":["u","p"]})", "\"default_storage_credential\" must be an object"},
  };
  for (const auto& c : cases) {
    write_file(dir / "deployment.json", c.text);
    auto d = config::load_deployment(dir / "deployment.json");
    ASSERT_FALSE(d) << c.text;
    // rfind from position 0 succeeds only at index 0, so this checks that the message begins with
    // the prefix naming the file.
    EXPECT_EQ(d.error().rfind("deployment settings file " + (dir / "deployment.json").string() + ": ", 0), 0u)
        << d.error();
    EXPECT_NE(d.error().find(c.fault), std::string::npos) << d.error();
  }
}

}  // namespace
