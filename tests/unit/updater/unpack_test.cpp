// The bounds of unpacking, met while the package is read, and writes that fail on a disk that is full.

#include "updater/unpack.h"

#include <gtest/gtest.h>

#include "package_fixture.h"
#include "support/small_file_system.h"
#include "updater/program_folder.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing_support::make_tar_gz;
using testing_support::program_entries;
using testing_support::snapshot;
using testing_support::TarEntry;
using testing_support::TempDir;
using Kind = TarEntry::Kind;

constexpr const char* kExe = "korrin-tarvine-cloud";

std::uint64_t bytes_below(const fs::path& dir) {
  std::uint64_t sum = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && !e.is_symlink()) sum += e.file_size();
  }
  return sum;
}

std::vector<TarEntry> files(int count, std::size_t size, const std::string& prefix = "f") {
  std::vector<TarEntry> out;
  for (int i = 0; i < count; ++i) out.push_back({prefix + std::to_string(i), Kind::file, std::string(size, '\0')});
  return out;
}

TEST(Unpack, RefusesAPackagePastABound) {
  const UnpackBounds bounds{.max_total_bytes = 1000, .max_entries = 4, .max_path_bytes = 40};
  const std::string long_name(41, 'n');
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
    std::string error;  // empty: unpacked
  };
  const Case cases[] = {
      {"at every bound", {{std::string(40, 'n'), Kind::file, std::string(600, 'x')},
                          {"a", Kind::file, std::string(400, 'x')},
                          {"l", Kind::symlink, std::string(38, '.') + "/a"},  // 40 bytes, stays inside
                          {"d/", Kind::folder}},
       ""},
      {"one entry too many", files(5, 1), "the update package holds more than 4 entries"},
      {"name too long", {{long_name, Kind::file, "x"}},
       "the update package holds a name longer than 40 bytes: " + long_name + "…"},
      {"link target too long", {{"l", Kind::symlink, long_name}},
       "the update package holds a link target longer than 40 bytes: " + long_name + "…"},
      {"one entry too large", files(1, 1001), "the update package unpacks to more than 1000 bytes"},
      {"entries together too large", files(3, 400), "the update package unpacks to more than 1000 bytes"},
  };
  for (const Case& c : cases) {
    TempDir root;
    util::Status s = unpack_package(make_tar_gz(c.entries), root / "staged", bounds);
    EXPECT_EQ(s.error(), c.error) << c.name;
  }
}

// Gigabytes of zeros from a few kilobytes of gzip: the header announces the size, so nothing of the data
// is written; entries below the cap each are stopped at the one that would cross it.
TEST(Unpack, ABombStopsBeforeItFillsTheDisk) {
  const UnpackBounds bounds{.max_total_bytes = 1 << 20};
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
  };
  const Case cases[] = {
      {"one huge entry", files(1, 64 << 20)},
      {"many entries below the cap each", files(64, 512 << 10)},
  };
  for (const Case& c : cases) {
    const std::string package = make_tar_gz(c.entries);
    ASSERT_LT(package.size(), 1u << 20) << c.name;
    TempDir root;
    EXPECT_EQ(unpack_package(package, root / "staged", bounds).error(),
              "the update package unpacks to more than 1 MiB")
        << c.name;
    EXPECT_LE(bytes_below(root / "staged"), bounds.max_total_bytes) << c.name;
  }
}

// The install folder's file system is a small tmpfs of its own: its free space bounds what a package may
// unpack to, and a write that still finds it full (each small file takes a whole page) fails the update.
class SmallDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(lib_);
    if (std::string why = disk_.mount(lib_, 1 << 20); !why.empty()) GTEST_SKIP() << why;
    fs::create_directories(program_);
    testing_support::write_file(program_ / kExe, "old");
    fs::permissions(program_ / kExe, fs::perms(0755));
    old_ = snapshot(program_);
  }

  TempDir root_;
  fs::path lib_ = root_ / "lib";
  testing_support::SmallFileSystem disk_;
  fs::path program_ = lib_ / kExe;
  std::map<std::string, std::string> old_;
};

TEST_F(SmallDiskTest, RefusesWhatDoesNotFitAndFailsOnAFullDisk) {
  auto with = [](std::vector<TarEntry> extra) {
    auto entries = program_entries("new");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return make_tar_gz(entries);
  };
  const std::uint64_t free_before = disk_.free_bytes();
  ASSERT_LT(free_before, 1u << 20);
  struct Case {
    const char* name;
    std::string package;
    std::string starts, ends;
  };
  const Case cases[] = {
      {"more than the free space", with(files(1, 2 << 20, "big")),
       "the update package unpacks to more than the ", " free on the disk of " + lib_.string()},
      // A few hundred bytes by their sizes, a few hundred pages on the disk.
      {"disk full while writing", with(files(400, 1)), "cannot write ", " of the update: No space left on device (os error 28)"},
  };
  for (const Case& c : cases) {
    const std::string error = replace_program_folder(program_, kExe, "0.1.5", c.package).error();
    EXPECT_TRUE(error.starts_with(c.starts) && error.ends_with(c.ends)) << c.name << ": " << error;
    EXPECT_EQ(snapshot(program_), old_) << c.name;
    EXPECT_EQ(fs::directory_iterator(lib_)->path(), program_) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(lib_), fs::directory_iterator()), 1) << c.name;
    EXPECT_EQ(disk_.free_bytes(), free_before) << c.name;
  }
  // And a package that fits still installs.
  ASSERT_TRUE(replace_program_folder(program_, kExe, "0.1.5", with({})).ok());
}

}  // namespace
}  // namespace updater
