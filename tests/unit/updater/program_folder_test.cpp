/*
 * Tests replace_program_folder against an installed program folder that the fixture builds fresh
 * for each test. The cases cover successful swaps, packages refused for escaping paths or bad
 * entries, packages whose program or sync tool cannot run here, and swaps stopped at each
 * SwapPoint and then repaired by recover_program_folder. Every refusal must leave the old folder
 * byte-for-byte as snapshotted in SetUp, with nothing else left beside it in lib. Packages come
 * from make_tar_gz and program_entries, so entries a normal tar would refuse can be written. The
 * interruption test drives the swap through SwapOptions, which choose exchange or renames and the
 * point where continue_at stops it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "package_fixture.h"
#include "updater/program_folder.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing_support::make_tar_gz;
using testing_support::program_bytes;
using testing_support::program_entries;
using testing_support::sync_tool_bytes;
using testing_support::read_file;
using testing_support::snapshot;
using testing_support::TarEntry;
using testing_support::TempDir;
using testing_support::write_file;
using Kind = TarEntry::Kind;

// Name of the program's executable and of its installed folder; every replace call passes it as
// the program the package must carry.
constexpr const char* kExe = "korrin-tarvine-cloud";

/// An installed program folder "lib/korrin-tarvine-cloud" holding the old program and a deployment file.
class ProgramFolderTest : public ::testing::Test {
 protected:
  // Lays out the old installation and records its snapshot in old_; the interruption test calls
  // this again to rebuild both after wiping lib.
  void SetUp() override {
    fs::create_directories(program_);
    write_file(program_ / kExe, "#!/bin/sh\necho old\n");
    // Mode matters because snapshot records it, so a refusal that changed this mode would show as
    // a difference.
    fs::permissions(program_ / kExe, fs::perms(0755));
    write_file(program_ / "rclone", "rclone old");
    write_file(program_ / "deployment.json", R"({"api_base":"http://127.0.0.1:1"})");
    // Owner-only, as an older install left it; the first test checks that the update widens it to
    // 0644 while keeping its contents.
    fs::permissions(program_ / "deployment.json", fs::perms(0600));
    old_ = snapshot(program_);
  }

  /// Nothing beside the program folder but the folder itself (no staging or retired folder left).
  std::vector<std::string> beside_program() const {
    std::vector<std::string> names;
    // Lists lib, the parent of the program folder; any staging or retired folder the update left
    // behind would appear here as a second name.
    for (const auto& e : fs::directory_iterator(root_.path() / "lib")) names.push_back(e.path().filename());
    return names;
  }

  // Comparing snapshots checks the type, mode and content of every entry, so a refusal that
  // touched even one permission fails this.
  bool holds_old() const { return fs::exists(program_) && snapshot(program_) == old_; }
  // Checks the three files program_entries(tag) carries, each with the tag built in, so the tag
  // tells which package's files are installed.
  bool holds_new(const std::string& tag) const {
    return fs::exists(program_) && read_file(program_ / kExe) == program_bytes(tag) &&
           read_file(program_ / "rclone") == sync_tool_bytes(tag) &&
           read_file(program_ / "share/notes.txt") == "notes " + tag;
  }

  TempDir root_;
  // Declared after root_, so root_ already exists when this path is derived from it.
  fs::path program_ = root_.path() / "lib" / kExe;
  std::map<std::string, std::string> old_;
};

// An older installation left its deployment file owner-only; the update lays it out readable by every user.
TEST_F(ProgramFolderTest, ReplacesTheFolderAndKeepsTheDeploymentFile) {
  auto entries = program_entries("new");
  // The package brings its own deployment file with other contents, which must not win over the
  // installed one.
  entries.push_back({"./deployment.json", Kind::file, R"({"api_base":"http://elsewhere"})"});
  ASSERT_TRUE(replace_program_folder(program_, kExe, "0.1.5", make_tar_gz(entries)).ok());

  EXPECT_TRUE(holds_new("new"));
  // The installed deployment file keeps its old contents but not its old 0600 mode.
  EXPECT_EQ(read_file(program_ / "deployment.json"), R"({"api_base":"http://127.0.0.1:1"})");
  EXPECT_EQ(fs::status(program_ / "deployment.json").permissions(), fs::perms(0644));
  // The new program must still be executable by its owner.
  EXPECT_EQ(fs::status(program_ / kExe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // Exactly one name is left in lib: the swap's staging and retired folders are gone.
  EXPECT_EQ(beside_program(), std::vector<std::string>{kExe});
}

TEST_F(ProgramFolderTest, RefusesPackagesThatWouldLandOutsideOrBreakTheProgram) {
  // Each package is a valid program folder plus the extra entries, so a refusal can only come from
  // those extras.
  auto with = [](std::vector<TarEntry> extra) {
    auto entries = program_entries("new");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return make_tar_gz(entries);
  };
  // Shared message prefixes; each case's message ends with the name of the offending entry.
  const std::string out_of_folder = "the update package holds an entry outside its folder: ";
  const std::string link_out = "the update package holds a link that leads out of its folder: ";
  struct Case {
    const char* name;
    std::string package;
    std::string error;
  };
  const Case cases[] = {
      {"dot-dot entry", with({{"../escaped", Kind::file, "x"}}), out_of_folder + "../escaped"},
      {"dot-dot inside a name", with({{"share/../../escaped", Kind::file, "x"}}), out_of_folder + "share/../../escaped"},
      {"absolute entry", with({{"/tmp/ktc-escaped", Kind::file, "x"}}), out_of_folder + "/tmp/ktc-escaped"},
      {"absolute link", with({{"passwd", Kind::symlink, "/etc/passwd"}}), link_out + "passwd"},
      {"link climbing out", with({{"share/up", Kind::symlink, "../../escaped"}}), link_out + "share/up"},
      // Each link alone stays inside by its text; followed through "back", "hop" leaves the folder.
      {"link chain out", with({{"share/back", Kind::symlink, ".."}, {"hop", Kind::symlink, "share/back/.."}}),
       link_out + "hop"},
      {"hard link out", with({{"hard", Kind::hardlink, "../escaped"}}), link_out + "hard"},
      {"device-like entry", with({{"fifo", Kind::fifo}}),
       "the update package holds an entry that is not a file, folder or link: fifo"},
      {"no program", make_tar_gz({{"rclone", Kind::file, sync_tool_bytes("r"), 0755}}),
       "the update package holds no program korrin-tarvine-cloud"},
      {"program not executable", make_tar_gz({{kExe, Kind::file, "x", 0644}}),
       "the update package holds no program korrin-tarvine-cloud"},
      {"program is a folder", make_tar_gz({{std::string(kExe) + "/", Kind::folder, "", 0755}}),
       "the update package holds no program korrin-tarvine-cloud"},
      {"empty archive", make_tar_gz({}), "the update package is empty"},
  };
  // Besides the exact message, each refusal must leave the old folder whole, no other folder in
  // lib, and no file named escaped in lib, where ../escaped from the program folder leads, or in
  // the root above it.
  for (const auto& c : cases) {
    util::Status s = replace_program_folder(program_, kExe, "0.1.5", c.package);
    EXPECT_EQ(s.error(), c.error) << c.name;
    EXPECT_TRUE(holds_old()) << c.name;
    EXPECT_EQ(beside_program(), std::vector<std::string>{kExe}) << c.name;
    EXPECT_FALSE(fs::exists(root_.path() / "lib/escaped")) << c.name;
    EXPECT_FALSE(fs::exists(root_.path() / "escaped")) << c.name;
  }
  // The absolute entry would have landed here, outside the test's own folder.
  EXPECT_FALSE(fs::exists("/tmp/ktc-escaped"));

  // Plain text and a valid archive cut to its first 200 bytes both fail to unpack; only the
  // failure is checked, not its message, and the old folder must survive as before.
  for (const std::string& junk : {std::string("not an archive"), make_tar_gz(program_entries("x")).substr(0, 200)}) {
    EXPECT_FALSE(replace_program_folder(program_, kExe, "0.1.5", junk).ok());
    EXPECT_TRUE(holds_old());
    EXPECT_EQ(beside_program(), std::vector<std::string>{kExe});
  }
}

// A package that unpacks cleanly but whose program could not start here, could not sync, or is not this
// program of the offered version (0.1.5).
TEST_F(ProgramFolderTest, RefusesAProgramThatCannotStartOrSync) {
  // Builds a package around a given program and sync tool; an empty tool leaves the rclone entry
  // out, and tool_mode lets the tool be made non-executable.
  auto with = [](const std::string& program, const std::string& tool, int tool_mode = 0755) {
    std::vector<TarEntry> entries = {{kExe, Kind::file, program, 0755}, {"share/notes.txt", Kind::file, "notes"}};
    if (!tool.empty()) entries.push_back({"rclone", Kind::file, tool, tool_mode});
    return make_tar_gz(entries);
  };
  // A copy of a runnable program whose only change is the two-byte e_machine field at offset 18 of
  // the ELF header; byte 19 holds its high byte.
  std::string arm = program_bytes("arm");
  arm[18] = static_cast<char>(183);  // e_machine: AArch64, little-endian like this machine's
  arm[19] = 0;
  // The tool used in each case where only the program is at fault.
  const std::string good_tool = sync_tool_bytes("new");
  // The same patch applied to the tool; the tool's message names only machine 183, without this
  // machine's values as the program's message gives them.
  std::string arm_tool = good_tool;
  arm_tool[18] = static_cast<char>(183);
  arm_tool[19] = 0;
  // Message prefixes shared by the cases, which are compared exactly below.
  const std::string program = std::string("the update's program ") + kExe;
  const std::string tool = "the update's sync tool rclone does not answer \"rclone version\" (";
  struct Case {
    const char* name;
    std::string package;
    std::string error;
  };
  const Case cases[] = {
      {"garbage program", with("\x12\x34 garbage, mode 0755 " + std::string(200, 'x'), good_tool),
       program + " is not an ELF program"},
      {"a script, not a program", with("#!/bin/sh\necho hi\n", good_tool), program + " is not an ELF program"},
      {"truncated ELF header", with(program_bytes("x").substr(0, 20), good_tool), program + " is not an ELF program"},
      {"program for another machine", with(arm, good_tool),
       program + " is built for another machine (ELF machine 183, class 2; this one: 62, class 2)"},
      {"library that is nowhere", with(read_file(KTC_NEEDS_MISSING_LIBRARY), good_tool),
       program + " cannot start on this machine: libktc_missing_library.so: cannot open shared object file: No "
                 "such file or directory"},
      {"no sync tool", with(program_bytes("new"), ""), "the update package holds no sync tool rclone"},
      {"sync tool not executable", with(program_bytes("new"), good_tool, 0644),
       "the update package holds no sync tool rclone"},
      // A script that prints the tool's answer would pass the probe and then fail every pass.
      {"sync tool a script that answers like the tool", with(program_bytes("new"), "#!/bin/sh\necho 'rclone v1.60.1'\n"),
       "the update's sync tool rclone is not an ELF program"},
      {"sync tool that is garbage", with(program_bytes("new"), "garbage"), "the update's sync tool rclone is not an ELF program"},
      {"sync tool for another machine", with(program_bytes("new"), arm_tool),
       "the update's sync tool rclone is built for another machine (ELF machine 183)"},
      {"sync tool that fails", with(program_bytes("new"), read_file("/usr/bin/false")), tool + "exit status 1: )"},
      {"sync tool that answers something else", with(program_bytes("new"), read_file("/bin/echo")),
       tool + "exit status 0: version)"},
      // Each of these starts on this machine; only the file tells them from this program of 0.1.5.
      {"a shared library", with(read_file("/lib/x86_64-linux-gnu/libz.so.1"), good_tool),
       program + " is a shared library, not a program"},
      {"another program", with(read_file("/bin/false"), good_tool),
       program + " is another program, not Korrin Tarvine Cloud"},
      {"this program of another version", with(program_bytes("old", "0.1.4"), good_tool),
       program + " is version 0.1.4, not the offered 0.1.5"},
  };
  // Each refused program or tool must leave the old installation whole, with nothing left in lib
  // beside it.
  for (const auto& c : cases) {
    EXPECT_EQ(replace_program_folder(program_, kExe, "0.1.5", c.package).error(), c.error) << c.name;
    EXPECT_TRUE(holds_old()) << c.name;
    EXPECT_EQ(beside_program(), std::vector<std::string>{kExe}) << c.name;
  }
}

// The user's own settings for the tool in the environment are not the package's fault: with a log level
// there, the real tool writes its debug lines on standard error around the answer.
TEST_F(ProgramFolderTest, TheRealToolIsAcceptedWhateverTheUsersToolSettings) {
  // Set before the call because the updater probes the new tool with "rclone version" while it
  // replaces the folder.
  ASSERT_EQ(::setenv("RCLONE_LOG_LEVEL", "DEBUG", 1), 0);
  const auto package = make_tar_gz({{kExe, Kind::file, program_bytes("new"), 0755},
                                    {"rclone", Kind::file, read_file("/usr/bin/rclone"), 0755}});
  // The variable is removed right after the call, before any check, so it never reaches the tests
  // that follow.
  const auto replaced = replace_program_folder(program_, kExe, "0.1.5", package);
  ::unsetenv("RCLONE_LOG_LEVEL");
  EXPECT_TRUE(replaced.ok()) << replaced.error();
  // Compared with EXPECT_TRUE rather than EXPECT_EQ so that a failure does not print two whole
  // binaries.
  EXPECT_TRUE(read_file(program_ / "rclone") == read_file("/usr/bin/rclone")) << "the installed sync tool differs";
}

TEST_F(ProgramFolderTest, LinksThatStayInsideAreKept) {
  auto entries = program_entries("new");
  // Resolves through share/.. to share/notes.txt, so it stays inside the folder.
  entries.push_back({"share/self", Kind::symlink, "../share/notes.txt"});
  entries.push_back({"bin/", Kind::folder, "", 0755});
  entries.push_back({"bin/tool", Kind::symlink, "../rclone"});
  // A hard link to the tool; the link count of 2 below shows it was made as a link rather than a
  // copy.
  entries.push_back({"rclone-again", Kind::hardlink, "./rclone"});
  ASSERT_TRUE(replace_program_folder(program_, kExe, "0.1.5", make_tar_gz(entries)).ok());
  // Reading through each symlink gives its target's content, so both links were written as given.
  EXPECT_EQ(read_file(program_ / "share/self"), "notes new");
  EXPECT_EQ(read_file(program_ / "bin/tool"), sync_tool_bytes("new"));
  EXPECT_EQ(fs::hard_link_count(program_ / "rclone"), 2u);
}

TEST_F(ProgramFolderTest, SetIdBitsAreNotRestored) {
  auto entries = program_entries("new");
  // Adds the setuid bit to this entry's mode.
  entries[1].mode = 04755;
  ASSERT_TRUE(replace_program_folder(program_, kExe, "0.1.5", make_tar_gz(entries)).ok());
  struct stat st {};
  ASSERT_EQ(stat((program_ / kExe).c_str(), &st), 0);
  // The setuid bit is dropped while the owner's execute bit stays, so the program still runs.
  EXPECT_EQ(st.st_mode & S_ISUID, 0u);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
}

// A kill at any moment of the swap leaves the old or the new program whole at the installed path, or (two
// renames only) the old one aside, which recovery at the next start puts back.
TEST_F(ProgramFolderTest, AnInterruptedSwapLeavesOneWholeProgram) {
  // Each case stops the swap at one SwapPoint in one way of swapping and says which program
  // recovery must leave in place.
  struct Case {
    const char* name;
    bool exchange;
    SwapPoint point;
    bool new_after_recovery;
  };
  const Case cases[] = {
      {"exchange, before the swap", true, SwapPoint::staged, false},
      {"exchange, after the swap", true, SwapPoint::swapped, true},
      {"renames, before the first", false, SwapPoint::staged, false},
      {"renames, between them", false, SwapPoint::between_renames, false},
      {"renames, after both", false, SwapPoint::swapped, true},
  };
  // Gives each round its own tag (new1, new2 and so on), so a round never mistakes an earlier
  // round's program for its own.
  int round = 0;
  for (const auto& c : cases) {
    // Each round starts from the old program.
    fs::remove_all(root_.path() / "lib");
    // After the wipe above, rebuilds the old folder and its snapshot old_ for this round.
    SetUp();
    const std::string tag = "new" + std::to_string(++round);
    SwapOptions options;
    options.exchange = c.exchange;
    // continue_at is asked at each point of the swap and answers false at the case's point, which
    // stops the update there as a kill would and yields the interrupted error.
    options.continue_at = [&](SwapPoint p) { return p != c.point; };

    util::Status s = replace_program_folder(program_, kExe, "0.1.5", make_tar_gz(program_entries(tag)), options);
    EXPECT_EQ(s.error(), "the update was interrupted") << c.name;
    // Between the two renames the installed path is empty, and the old folder sits whole at
    // retired_folder(program_).
    if (c.point == SwapPoint::between_renames) {
      EXPECT_FALSE(fs::exists(program_)) << c.name;
      EXPECT_EQ(snapshot(retired_folder(program_)), old_) << c.name;
    } else {
      EXPECT_TRUE(c.new_after_recovery ? holds_new(tag) : holds_old()) << c.name;
    }

    // Recovery must then bring the expected program to the installed path and clear every leftover
    // from lib.
    ASSERT_TRUE(recover_program_folder(program_).ok()) << c.name;
    EXPECT_TRUE(c.new_after_recovery ? holds_new(tag) : holds_old()) << c.name;
    EXPECT_EQ(beside_program(), std::vector<std::string>{kExe}) << c.name;

    // And the next update goes through.
    ASSERT_TRUE(replace_program_folder(program_, kExe, "0.1.5", make_tar_gz(program_entries("next"))).ok()) << c.name;
    EXPECT_TRUE(holds_new("next")) << c.name;
  }
}

}  // namespace
}  // namespace updater
