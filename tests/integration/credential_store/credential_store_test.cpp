// The credential-store functions against the real Secret Service, checked from outside with secret-tool.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <libsecret/secret.h>

#include "auth/credential_backend.h"
#include "auth/credential_store.h"
#include "config/deployment.h"

extern char** environ;

namespace {

constexpr const char* kStorageAccount = "korrin_cloud_storage_credential";

// A default with characters JSON must escape and a non-ASCII one, so the stored form is pinned exactly.
const credential::StorageCredential kDefault{"dav-user", "pa\"ss\\w\xC3\xB6rd"};
const std::string kDefaultJson = R"({"user":"dav-user","pass":"pa\"ss\\w)" "\xC3\xB6" R"(rd"})";

struct Run {
  int status;
  std::string out;
};

// Runs secret-tool with `input` on its standard input; its exit status and standard output.
Run secret_tool(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), "secret-tool");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {-1, ""};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);  // it lists attributes there
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "secret-tool", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  if (rc != 0) return {-1, ""};
  if (!input.empty()) {
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  }
  close(in[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

Run lookup(const std::string& account) {
  return secret_tool({"lookup", "service", "KorrinTarvineCloud", "account", account});
}

// secret-tool's exit status tells only whether something was there to delete.
void clear_raw(const std::string& account) {
  (void)secret_tool({"clear", "service", "KorrinTarvineCloud", "account", account});
}

void put_raw(const std::string& account, const std::string& secret) {
  clear_raw(account);
  ASSERT_EQ(secret_tool({"store", "--label=test", "service", "KorrinTarvineCloud", "account", account}, secret).status,
            0);
}

// Items at the address, whoever made them.
int items_at(const std::string& account) {
  std::string out = secret_tool({"search", "--all", "service", "KorrinTarvineCloud", "account", account}).out;
  int n = 0;
  for (size_t p = 0; (p = out.find("\nlabel = ", p)) != std::string::npos; ++p) ++n;
  return n;
}

std::string unique_user() {
  std::random_device rd;
  return "ktc-test-" + std::to_string(getpid()) + "-" + std::to_string(rd());
}

class CredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Deployment d = config::deployment_defaults();
    d.default_storage_credential = kDefault;
    config::install_deployment(d);
  }
};

TEST_F(CredentialStore, StoredTokenIsFoundBySecretToolUnchanged) {
  // Case and spacing of the name matter; the token keeps its trailing line feed.
  const std::string user = unique_user() + " Alice@Example";
  const std::string token = "t\xC3\xB6k.en\n";
  ASSERT_TRUE(auth::store_token(user, token).ok());

  EXPECT_EQ(lookup(user).out, token);
  EXPECT_EQ(lookup(unique_user() + " alice@example").status, 1);
  EXPECT_EQ(auth::get_stored_token(user), token);

  const std::string with_nul("a\0b", 3);
  ASSERT_TRUE(auth::store_token(user, with_nul).ok());
  EXPECT_EQ(auth::get_stored_token(user), with_nul);
  auth::clear_token(user);
}

TEST_F(CredentialStore, SecondStoreReplacesTheFirst) {
  const std::string user = unique_user();
  ASSERT_TRUE(auth::store_token(user, "first").ok());
  ASSERT_TRUE(auth::store_token(user, "second").ok());
  EXPECT_EQ(auth::get_stored_token(user), "second");
  EXPECT_EQ(items_at(user), 1);
  auth::clear_token(user);
}

TEST_F(CredentialStore, EntryMadeBySecretToolIsTheSameEntry) {
  const std::string user = unique_user();
  put_raw(user, "from-elsewhere");
  EXPECT_EQ(auth::get_stored_token(user), "from-elsewhere");
  ASSERT_TRUE(auth::store_token(user, "ours").ok());
  EXPECT_EQ(items_at(user), 1);
  EXPECT_EQ(lookup(user).out, "ours");
  auth::clear_token(user);
  EXPECT_EQ(lookup(user).status, 1);
}

TEST_F(CredentialStore, UnknownAndClearedNamesGiveNone) {
  const std::string user = unique_user();
  const std::string other = unique_user();
  EXPECT_EQ(auth::get_stored_token(user), std::nullopt);
  auth::clear_token(user);  // nothing there: silent

  ASSERT_TRUE(auth::store_token(user, "t").ok());
  ASSERT_TRUE(auth::store_token(other, "o").ok());
  auth::clear_token(user);
  EXPECT_EQ(auth::get_stored_token(user), std::nullopt);
  EXPECT_EQ(lookup(user).status, 1);
  EXPECT_EQ(auth::get_stored_token(other), "o");
  auth::clear_token(other);
}

// A name cut at its NUL would address another user's entry; the store refuses it instead.
TEST_F(CredentialStore, NamesAndSecretsTheStoreCannotHoldAreRefused) {
  const std::string user = unique_user();
  ASSERT_TRUE(auth::store_token(user, "keep").ok());
  const std::string with_nul = user + std::string(1, '\0') + "x";

  auto stored = auth::store_token(with_nul, "other");
  EXPECT_FALSE(stored.ok());
  EXPECT_FALSE(stored.error().empty());
  EXPECT_EQ(auth::get_stored_token(with_nul), std::nullopt);
  auth::clear_token(with_nul);
  EXPECT_EQ(auth::get_stored_token(user), "keep");

  // A secret that could never be read back as text is refused rather than stored.
  EXPECT_EQ(auth::store_token(user, "\xFF").error(), "The credential store holds only UTF-8 text");
  EXPECT_EQ(auth::get_stored_token(user), "keep");
  auth::clear_token(user);
}

// Counts the writes reaching the real store, to tell "read back" from "written again with the same text".
class CountingWrites {
 public:
  CountingWrites() {
    auth::CredentialBackend real = auth::secret_service_backend();
    auth::CredentialBackend counting = real;
    counting.write = [this, real](const auth::CredentialEntry& e, const std::string& secret) {
      ++writes;
      return real.write(e, secret);
    };
    previous_ = auth::testing::install_backend(counting);
  }
  ~CountingWrites() { auth::testing::install_backend(previous_); }
  int writes = 0;

 private:
  auth::CredentialBackend previous_;
};

TEST_F(CredentialStore, EmptyStoreGetsTheDefaultWrittenOnce) {
  clear_raw(kStorageAccount);
  CountingWrites counter;

  EXPECT_EQ(auth::get_storage_credential(), kDefault);
  EXPECT_EQ(counter.writes, 1);
  EXPECT_EQ(lookup(kStorageAccount).out, kDefaultJson);

  EXPECT_EQ(auth::get_storage_credential(), kDefault);
  EXPECT_EQ(counter.writes, 1);
}

TEST_F(CredentialStore, ReadableStoredCredentialsAreReturnedAndNotRewritten) {
  struct Case {
    const char* name;
    std::string secret;
    credential::StorageCredential expected;
  } cases[] = {
      {"extra keys skipped", R"( {"extra":[1,{"user":2}],"user":"u1","pass":"p1","more":null} )", {"u1", "p1"}},
      {"two-string array", "[\"u2\",\"p\\u00e42\"]\n", {"u2", "p\xC3\xA4" "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_raw(kStorageAccount, c.secret);
    CountingWrites counter;
    EXPECT_EQ(auth::get_storage_credential(), c.expected);
    EXPECT_EQ(counter.writes, 0);
    EXPECT_EQ(lookup(kStorageAccount).out, c.secret);
  }
}

TEST_F(CredentialStore, UnreadableStoredCredentialsAreOverwrittenByTheDefault) {
  struct Case {
    const char* name;
    std::string secret;
  } cases[] = {
      {"no pass", R"({"user":"u"})"},
      {"user twice", R"({"user":"u","user":"v","pass":"p"})"},
      {"a number for a text", R"({"user":"u","pass":7})"},
      {"not JSON", "user=u pass=p"},
      {"array of three", R"(["u","p","x"])"},
      {"trailing text", R"({"user":"u","pass":"p"} x)"},
      {"NUL byte and text after the value", R"({"user":"u","pass":"p"})" + std::string("\0x", 2)},
      {"not UTF-8 text", "{\"user\":\"u\",\"pass\":\"\xFF\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_raw(kStorageAccount, c.secret);
    EXPECT_EQ(auth::get_storage_credential(), kDefault);
    EXPECT_EQ(lookup(kStorageAccount).out, kDefaultJson);
    EXPECT_EQ(items_at(kStorageAccount), 1);
  }
}

TEST_F(CredentialStore, SetStorageCredentialWritesTheCompactForm) {
  ASSERT_TRUE(auth::set_storage_credential("a\"b", "line\nbreak").ok());
  EXPECT_EQ(lookup(kStorageAccount).out, R"({"user":"a\"b","pass":"line\nbreak"})");
  EXPECT_EQ(auth::get_storage_credential(), (credential::StorageCredential{"a\"b", "line\nbreak"}));
}

// Locks the default collection of the Secret Service this process talks to; false if that failed.
bool lock_default_collection() {
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  if (svc == nullptr) return false;
  SecretCollection* c =
      secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  bool locked = false;
  if (c != nullptr) {
    GList one{c, nullptr, nullptr};
    locked = secret_service_lock_sync(svc, &one, nullptr, nullptr, nullptr) == 1;
    g_object_unref(c);
  }
  g_object_unref(svc);
  return locked;
}

// No one is there to answer the unlock prompt, so the collection stays locked and the store refuses.
TEST_F(CredentialStore, LockedCollectionIsARefusedAddress) {
  if (std::getenv("KTC_LOCKED_KEYRING_CHILD") == nullptr) {
    // Locking the shared keyring would break every later case: run this case again in a keyring of its own.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).rfind("KTC_IN_PRIVATE_BUS=", 0) != 0) env.emplace_back(*e);
    }
    env.emplace_back("KTC_LOCKED_KEYRING_CHILD=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string script = KTC_WITH_SECRET_SERVICE;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=CredentialStore.LockedCollectionIsARefusedAddress";
    char* argv[] = {script.data(), self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the case failed in its own keyring";
    return;
  }
  const std::string user = unique_user();
  ASSERT_TRUE(auth::store_token(user, "t").ok());
  ASSERT_TRUE(lock_default_collection());
  CountingWrites counter;

  EXPECT_EQ(auth::store_token(user, "t2").error(), "The credential store is locked");
  EXPECT_EQ(auth::set_storage_credential("u", "p").error(), "The credential store is locked");
  EXPECT_EQ(auth::get_stored_token(user), std::nullopt);
  EXPECT_EQ(auth::get_storage_credential(), std::nullopt);
  auth::clear_token(user);
  EXPECT_EQ(counter.writes, 0);
}

}  // namespace
