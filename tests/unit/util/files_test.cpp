// The file helpers against a real temporary folder.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "support/temp_dir.h"
#include "util/atomic_replace.h"
#include "util/create_folders.h"
#include "util/executable_dir.h"
#include "util/fd.h"
#include "util/owner_only_file.h"
#include "util/read_all.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(CreateFolders, MakesEveryMissingParentOrSaysWhatIsInTheWay) {
  TempDir dir;
  write_file(dir / "file", "x");
  struct Case {
    const char* name;
    std::string path;
    const char* error;  // empty: success
  } cases[] = {
      {"nested", (dir / "a/b/c").string(), ""},
      {"already there", (dir / "a/b").string(), ""},
      {"empty path", "", ""},
      {"a file in the way", (dir / "file").string(), "File exists (os error 17)"},
      {"a file as a parent", (dir / "file/sub").string(), "Not a directory (os error 20)"},
      {"NUL in the path", (dir / "n").string() + std::string(1, '\0') + "x", "The path contains a NUL byte"},
  };
  for (const auto& c : cases) {
    const auto made = util::create_dir_all(c.path);
    EXPECT_EQ(made.ok() ? "" : made.error(), c.error) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_FALSE(fs::exists(dir / "n"));
}

TEST(OwnerOnlyFile, NarrowsAWiderFileAndReplacesItsContent) {
  TempDir dir;
  write_file(dir / "conf", "older and longer content");
  fs::permissions(dir / "conf", fs::perms(0644));
  ASSERT_TRUE(util::write_owner_only(dir / "conf", "new").ok());
  EXPECT_EQ(read_file(dir / "conf"), "new");
  EXPECT_EQ(mode_of(dir / "conf"), 0600u);
  EXPECT_EQ(util::write_owner_only(dir / "missing/conf", "x").error(), "No such file or directory (os error 2)");
}

TEST(AtomicReplace, ReplacesWholeOrLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  write_file(dir / "settings.json", "old");
  ASSERT_TRUE(util::replace_file_atomically(dir / "settings.json", "new content").ok());
  EXPECT_EQ(read_file(dir / "settings.json"), "new content");

  fs::create_directories(dir / "folder");
  EXPECT_EQ(util::replace_file_atomically(dir / "folder", "x").error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
}

TEST(ReadAll, ReadsToTheEndOrRefusesWhatIsLongerThanTheLimit) {
  TempDir dir;
  // Longer than one read's buffer, so that the parts must be joined.
  const std::string text = std::string(20000, 'x') + "end";
  write_file(dir / "f", text);
  struct Case {
    const char* name;
    std::size_t max_bytes;
    const char* error;  // empty: the whole text
  } cases[] = {
      {"no limit", std::numeric_limits<std::size_t>::max(), ""},
      {"exactly the limit", text.size(), ""},
      {"one byte over", text.size() - 1, "The file is longer than 20002 bytes"},
      {"far over", 4, "The file is longer than 4 bytes"},
  };
  for (const auto& c : cases) {
    const util::Fd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    const auto read = util::read_all(fd.get(), c.max_bytes);
    EXPECT_EQ(read.ok() ? "" : read.error(), c.error) << c.name;
    if (read.ok()) {
      EXPECT_EQ(read.value(), text) << c.name;
    }
  }
  EXPECT_EQ(util::read_all(-1).error(), "Bad file descriptor (os error 9)");
}

TEST(ExecutableDir, IsTheFolderOfThisTestProgram) {
  const auto dir = util::executable_dir();
  ASSERT_TRUE(dir);
  EXPECT_TRUE(fs::exists(*dir / "util_test"));
}

}  // namespace
