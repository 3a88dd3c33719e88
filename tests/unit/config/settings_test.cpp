/*
 * Tests Settings loading and saving against a scoped home. Loading reads settings.json strictly
 * and falls back to the whole default on any fault, without touching the file. Saving writes the
 * pretty JSON form and leaves no temporary file beside it, whether it succeeds or fails. The
 * brace-initialised Settings values rely on the fixed field order: remembered_username,
 * sync_folder, remote_subpath, paused, autostart_enabled, folder_confirmed. to_json with
 * json::compact or json::pretty gives the two text forms that are compared.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using config::Settings;
using testing_support::EnvGuard;
using testing_support::read_file;
using testing_support::ScopedHome;
using testing_support::TempDir;
using testing_support::write_file;

// Lists the file names directly inside dir. Every comparison is against a one-element vector, so
// iteration order does not matter.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Loading creates only the data folder; the settings file appears only when save is called.
TEST(Settings, MissingFileGivesTheDefaultAndCreatesOnlyTheFolder) {
  ScopedHome home;
  Settings s = Settings::load();
  EXPECT_EQ(s.remembered_username, std::nullopt);
  EXPECT_EQ(s.sync_folder, (home.home() / "Korrin Tarvine Cloud").string());
  EXPECT_EQ(s.remote_subpath, "KORRIN-CLOUD-TEST");
  EXPECT_FALSE(s.paused);
  EXPECT_TRUE(s.autostart_enabled);
  EXPECT_FALSE(s.folder_confirmed);
  EXPECT_TRUE(fs::is_directory(home.data_dir()));
  EXPECT_FALSE(fs::exists(home.data_dir() / "settings.json"));
}

TEST(Settings, ReadingRules) {
  ScopedHome home;
  // Values in declaration order: user ann, folder /data/sync, subpath SUB, paused true, autostart
  // false, confirmed true.
  const Settings full{"ann", "/data/sync", "SUB", true, false, true};
  Settings no_folder = full;
  no_folder.sync_folder = std::nullopt;
  // Only the two optional fields are none; the other four are required whenever the file is an
  // object.
  const Settings required_only{std::nullopt, std::nullopt, "SUB", true, false, true};
  Settings escapes = full;
  escapes.sync_folder = "/d\xC3\xA9j\xC3\xA0\n\"x\"\\y/z";

  const std::string six = R"("remembered_username":"ann","sync_folder":"/data/sync","remote_subpath":"SUB",)"
                          R"("paused":true,"autostart_enabled":false,"folder_confirmed":true)";
  // These are the four keys whose absence invalidates an object; the two optional keys are added
  // or left out around them.
  const std::string four = R"("remote_subpath":"SUB","paused":true,"autostart_enabled":false,"folder_confirmed":true)";
  // Any fault gives the entire default, never a partial record: a missing required key, a
  // duplicate key, a wrong type, trailing bytes, invalid UTF-8, a byte-order mark, or nesting past
  // the parser's bound. A six-element array is also accepted and is read by position in field
  // order.
  struct Case {
    const char* name;
    std::string file;
    std::optional<Settings> expected;  // none: the whole default
  } cases[] = {
      {"all six keys", "{" + six + "}", full},
      {"keys in another order, whitespace around", " \r\n\t{" + four + R"(,"sync_folder":"/data/sync","remembered_username":"ann"})" + "\n ", full},
      {"empty object", "{}", std::nullopt},
      {"missing folder_confirmed, other folder named",
       R"({"remembered_username":"ann","sync_folder":"/data/sync","remote_subpath":"SUB","paused":true,"autostart_enabled":false})",
       std::nullopt},
      {"null sync folder stays none", R"({"remembered_username":"ann","sync_folder":null,)" + four + "}", no_folder},
      {"four required keys only", "{" + four + "}", required_only},
      {"extra keys of any value skipped", R"({"x":[1,{"a":null}],)" + six + R"(,"y":{"paused":"no"},"z":-1.5e3})", full},
      {"key case matters", R"({"Paused":true,"remote_subpath":"SUB","autostart_enabled":false,"folder_confirmed":true})",
       std::nullopt},
      {"duplicate key", "{" + six + R"(,"paused":true})", std::nullopt},
      {"extra key nested past the bound", R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "," + six + "}",
       std::nullopt},
      {"duplicate extra key", R"({"x":1,"x":1,)" + six + "}", std::nullopt},
      {"\"true\" as a string", R"({"remote_subpath":"SUB","paused":"true","autostart_enabled":false,"folder_confirmed":true})",
       std::nullopt},
      {"number as sync folder", R"({"sync_folder":7,)" + four + "}", std::nullopt},
      {"null remote_subpath", R"({"remote_subpath":null,"paused":true,"autostart_enabled":false,"folder_confirmed":true})",
       std::nullopt},
      {"trailing text", "{" + six + "} x", std::nullopt},
      {"NUL byte and text after the value", "{" + six + "}" + std::string("\0x", 2), std::nullopt},
      {"second value", "{" + six + "}{}", std::nullopt},
      {"trailing comma", "{" + six + ",}", std::nullopt},
      {"comment", "{" + six + "} // settings", std::nullopt},
      {"array of 6", R"(["ann","/data/sync","SUB",true,false,true])", full},
      {"array of 6 with null", R"([null,null,"SUB",true,false,true])", required_only},
      {"array of 6 with a wrong type", R"([null,null,"SUB","true",false,true])", std::nullopt},
      {"array of 5", R"(["ann","/data/sync","SUB",true,false])", std::nullopt},
      {"array of 7", R"(["ann","/data/sync","SUB",true,false,true,true])", std::nullopt},
      {"top-level string", R"("settings")", std::nullopt},
      {"top-level null", "null", std::nullopt},
      {"empty file", "", std::nullopt},
      {"invalid UTF-8 in a value", R"({"remembered_username":"a)" "\xFF" R"(",)" + four + "}", std::nullopt},
      {"invalid UTF-8 in a skipped key", "{\"\xC3\x28\":1," + four + "}", std::nullopt},
      {"invalid UTF-8 after the value", "{" + six + "}\xC0", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{" + six + "}", std::nullopt},
      {"escaped lone surrogate", R"({"sync_folder":"\ud800",)" + four + "}", std::nullopt},
      {"escapes decoded", R"({"remembered_username":"ann","sync_folder":"/d\u00e9j\u00e0\n\"x\"\\y\/z",)" + four + "}",
       escapes},
  };
  // The same file is rewritten for each case, so no case depends on what an earlier one left
  // behind.
  const fs::path file = home.data_dir() / "settings.json";
  for (const auto& c : cases) {
    write_file(file, c.file);
    // value_or turns a none expectation into the whole default, so a load that kept some fields
    // from a bad file would fail here.
    EXPECT_EQ(Settings::load(), c.expected.value_or(Settings::default_())) << c.name;
    // Loading must leave even an invalid file in place byte for byte, never rewriting or repairing
    // it.
    EXPECT_EQ(read_file(file), c.file) << c.name << ": load must not touch the file";
  }
}

TEST(Settings, SavedDefaultIsThePrettyFormByteForByte) {
  ScopedHome home;
  // Saving the default writes JSON indented by two spaces, with ": " after each key and no
  // trailing newline.
  ASSERT_TRUE(Settings::default_().save().ok());
  EXPECT_EQ(read_file(home.data_dir() / "settings.json"),
            "{\n"
            "  \"remembered_username\": null,\n"
            "  \"sync_folder\": \"" + home.home().string() + "/Korrin Tarvine Cloud\",\n"
            "  \"remote_subpath\": \"KORRIN-CLOUD-TEST\",\n"
            "  \"paused\": false,\n"
            "  \"autostart_enabled\": true,\n"
            "  \"folder_confirmed\": false\n"
            "}");
  // The temporary file used while saving must be gone after a successful save.
  EXPECT_EQ(entries(home.data_dir()), std::vector<std::string>{"settings.json"}) << "no temporary file left";
}

TEST(Settings, CompactFormIsTheReplyOfGetSettings) {
  const Settings s{"ann", std::nullopt, "SUB", false, true, true};
  // The compact form has no spaces, and a none folder is written as null.
  EXPECT_EQ(json::compact(config::to_json(s)),
            R"({"remembered_username":"ann","sync_folder":null,"remote_subpath":"SUB",)"
            R"("paused":false,"autostart_enabled":true,"folder_confirmed":true})");
}

TEST(Settings, SpecialCharactersRoundTripAndNonAsciiIsWrittenUnescaped) {
  ScopedHome home;
  // Covers quotes, backslashes, control characters and non-ASCII text, including a character
  // outside the basic plane.
  const Settings s{"Zoë 北", "/home/a \"quoted\" C:\\dir\nline2\ttab\x01/Ünïcödé 😀", "KORRIN-CLOUD-TEST", false, true,
                   true};
  ASSERT_TRUE(s.save().ok());
  const std::string text = read_file(home.data_dir() / "settings.json");
  EXPECT_NE(text.find(R"("remembered_username": "Zoë 北")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("sync_folder": "/home/a \"quoted\" C:\\dir\nline2\ttab\u0001/Ünïcödé 😀")"), std::string::npos)
      << text;
  EXPECT_EQ(Settings::load(), s);
}

TEST(Settings, ExtraKeysAreGoneAfterTheNextSave) {
  ScopedHome home;
  const fs::path file = home.data_dir() / "settings.json";
  // Unknown keys, nested or not, are skipped on load and dropped by the next save, which writes
  // only the six fields.
  write_file(file, R"({"remote_subpath":"SUB","paused":true,"autostart_enabled":false,"folder_confirmed":true,)"
                   R"("theme":"dark","window":{"width":800,"height":600,"padding":"a long value to be cut off"}})");
  Settings s = Settings::load();
  s.remembered_username = "ann";
  ASSERT_TRUE(s.save().ok());
  // The saved text must equal the pretty form of the record, with none of the extra keys carried
  // over.
  EXPECT_EQ(read_file(file), json::pretty(config::to_json(s)));
  EXPECT_EQ(read_file(file),
            "{\n  \"remembered_username\": \"ann\",\n  \"sync_folder\": null,\n  \"remote_subpath\": \"SUB\",\n"
            "  \"paused\": true,\n  \"autostart_enabled\": false,\n  \"folder_confirmed\": true\n}");
}

TEST(Settings, UncreatableDataFolderGivesDefaultAndTheOsErrorOnSave) {
  ScopedHome home;
  // Tests run as root, so permissions would not stop a write: a regular file where a folder must go does.
  write_file(home.home() / "blocker", "not a folder");
  // Pointing XDG_DATA_HOME below a regular file makes creating the data folder fail with ENOTDIR,
  // whatever the process's privileges.
  EnvGuard xdg("XDG_DATA_HOME", (home.home() / "blocker/share").string());

  EXPECT_EQ(config::app_data_dir(), home.home() / "blocker/share/KorrinTarvineCloud");
  // Loading hides the failure and returns the default; only save reports it.
  EXPECT_EQ(Settings::load(), Settings::default_());
  Settings s = Settings::default_();
  s.remembered_username = "ann";
  // The expected error text is the OS message followed by its errno number in parentheses.
  EXPECT_EQ(s.save().error(), "Not a directory (os error 20)");
}

TEST(Settings, FolderInPlaceOfTheFileGivesDefaultAndTheRenameErrorLeavingNoTemporaryFile) {
  ScopedHome home;
  // A folder named settings.json makes reading fail, and renaming the temporary file onto it fails
  // with EISDIR.
  fs::create_directories(home.data_dir() / "settings.json");
  EXPECT_EQ(Settings::load(), Settings::default_());
  EXPECT_EQ(Settings::default_().save().error(), "Is a directory (os error 21)");
  // Even a failed rename must remove its temporary file.
  EXPECT_EQ(entries(home.data_dir()), std::vector<std::string>{"settings.json"});
}

TEST(Settings, ConcurrentSavesLeaveOneWholeRecord) {
  ScopedHome home;
  std::vector<Settings> records;
  // The folders have 0, 50, …, 350 extra characters, so the records differ in length and an
  // interleaved or torn write could not equal any of them.
  for (int i = 0; i < 8; ++i) {
    records.push_back({"user" + std::to_string(i), "/folder/" + std::string(static_cast<std::size_t>(i) * 50, 'x'),
                       "SUB", i % 2 == 0, true, true});
  }
  {
    // The jthreads join when this block ends, so every save has finished before the file is read
    // back.
    std::vector<std::jthread> threads;
    for (const Settings& r : records) {
      threads.emplace_back([&r] {
        for (int n = 0; n < 40; ++n) EXPECT_TRUE(r.save().ok());
      });
    }
  }
  const Settings last = Settings::load();
  // Whichever save finished last, the file must hold one of the eight records whole, with no
  // temporary files left behind.
  EXPECT_NE(std::find(records.begin(), records.end(), last), records.end());
  EXPECT_EQ(entries(home.data_dir()), std::vector<std::string>{"settings.json"});
}

}  // namespace
