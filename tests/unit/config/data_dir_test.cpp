/*
 * Checks where the app keeps its data folder and its default sync folder. The order tried is an
 * absolute XDG_DATA_HOME, then HOME, then the account record's home, and last the working folder.
 * Each test starts with a ScopedHome and then stacks EnvGuard, AccountHome and WorkingDir guards,
 * which put things back in reverse order of construction. A call to app_data_dir() is expected to
 * leave the folder in place, so the lookup also creates it.
 */
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "config/home_dir.h"
#include "config/settings.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::EnvGuard;
using testing_support::ScopedHome;
using testing_support::TempDir;

/// Makes the account record report the given home (none: no home) for the guard's lifetime.
class AccountHome {
 public:
  // The lookup lambda captures nothing and reads the static home_ each time it is called, so a
  // second live AccountHome would change what the first one reports.
  explicit AccountHome(std::optional<fs::path> home) {
    home_ = std::move(home);
    config::set_account_home_lookup([] { return home_; });
  }
  // Passing nullptr removes the override that the constructor installed, so later tests see the
  // real account record again.
  ~AccountHome() { config::set_account_home_lookup(nullptr); }

 private:
  static inline std::optional<fs::path> home_;
};

class WorkingDir {
 public:
  // old_ is saved before the folder is changed so the destructor can return to it. The relative ./
  // data path in the no-home test resolves against the folder set here.
  explicit WorkingDir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~WorkingDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST(DataDir, FollowsAbsoluteXdgDataHomeAndIsCreated) {
  ScopedHome home;
  TempDir elsewhere;
  // An absolute value is used as it stands, and the app's own folder name is appended below it.
  EnvGuard xdg("XDG_DATA_HOME", (elsewhere / "data").string());
  EXPECT_EQ(config::app_data_dir(), elsewhere / "data/KorrinTarvineCloud");
  EXPECT_TRUE(fs::is_directory(elsewhere / "data/KorrinTarvineCloud"));
  EXPECT_EQ(config::settings_path(), elsewhere / "data/KorrinTarvineCloud/settings.json");
}

TEST(DataDir, IgnoresEmptyOrRelativeXdgDataHome) {
  // The empty value and the relative value are both ignored, so each falls through to the default
  // data folder under the scoped home.
  for (const char* value : {"", "relative/share"}) {
    ScopedHome home;
    EnvGuard xdg("XDG_DATA_HOME", value);
    EXPECT_EQ(config::app_data_dir(), home.data_dir()) << "XDG_DATA_HOME=" << value;
    EXPECT_TRUE(fs::is_directory(home.data_dir()));
  }
}

TEST(DataDir, HomeFolderJoinsWithOneSeparatorAndInvalidBytesBecomeReplacementCharacters) {
  ScopedHome scoped;
  {
    // A trailing slash in HOME must not produce a doubled separator before the sync folder name.
    EnvGuard home("HOME", "/home/zoë/");
    EXPECT_EQ(config::Settings::default_().sync_folder, "/home/zoë/Korrin Tarvine Cloud");
  }
  {
    // The lone byte F6 is not valid UTF-8, so the expected folder has the three-byte replacement
    // character EF BF BD in its place and keeps the rest of the path.
    EnvGuard home("HOME", "/home/z\xF6" "e");  // Latin-1 byte in a path
    EXPECT_EQ(config::Settings::default_().sync_folder, "/home/z\xEF\xBF\xBD" "e/Korrin Tarvine Cloud");
  }
}

TEST(DataDir, EmptyHomeFallsBackToTheAccountRecord) {
  ScopedHome scoped;
  EnvGuard home("HOME", "");
  EnvGuard xdg("XDG_DATA_HOME", std::nullopt);
  // HOME set but empty counts as absent, so both the sync folder and the data folder are derived
  // from the account record's home.
  AccountHome account(scoped.home() / "account");
  EXPECT_EQ(config::Settings::default_().sync_folder, (scoped.home() / "account/Korrin Tarvine Cloud").string());
  EXPECT_EQ(config::app_data_dir(), scoped.home() / "account/.local/share/KorrinTarvineCloud");
}

TEST(DataDir, UnsetHomeUsesTheRealAccountRecord) {
  ScopedHome scoped;
  EnvGuard home("HOME", std::nullopt);
  // With no override installed, home_dir() must match the real password database entry for the
  // current user.
  const passwd* record = getpwuid(getuid());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(config::home_dir(), fs::path(record->pw_dir));
}

TEST(DataDir, NoHomeFolderGivesNoSyncFolderAndADataFolderInTheWorkingFolder) {
  ScopedHome scoped;
  TempDir work;
  WorkingDir cwd(work.path());
  EnvGuard home("HOME", std::nullopt);
  EnvGuard xdg("XDG_DATA_HOME", std::nullopt);
  // std::nullopt makes the account record report no home, which reaches the last fallback.
  AccountHome account(std::nullopt);

  EXPECT_EQ(config::Settings::default_().sync_folder, std::nullopt);
  // The relative path is returned unresolved, so where it lands depends on the working folder that
  // cwd set.
  EXPECT_EQ(config::app_data_dir(), fs::path("./KorrinTarvineCloud"));
  EXPECT_TRUE(fs::is_directory(work / "KorrinTarvineCloud"));

  // Loading with no file gives the default; the save then writes into the working-folder data
  // path, and a reload must give back the changed record.
  config::Settings s = config::Settings::load();
  EXPECT_EQ(s, config::Settings::default_());
  s.remembered_username = "nohome";
  ASSERT_TRUE(s.save().ok());
  EXPECT_TRUE(fs::is_regular_file(work / "KorrinTarvineCloud/settings.json"));
  EXPECT_EQ(config::Settings::load(), s);
}

}  // namespace
