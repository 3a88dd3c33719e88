#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "rclone_manager/log.h"
#include "support/temp_dir.h"

namespace rclone_manager {
namespace {

using testing_support::read_file;
using testing_support::ScopedHome;

TEST(SyncLog, EntriesAreAppendedWithTheLocalTime) {
  ScopedHome home;
  log::append("first");
  log::append("two\nlines");
  log::append("");
  const std::string text = read_file(home.data_dir() / "sync.log");
  const std::string stamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )";
  EXPECT_TRUE(std::regex_match(text, std::regex(stamp + "first\n" + stamp + "two\nlines\n" + stamp + "\n"))) << text;
}

TEST(SyncLog, UnwritableLogIsIgnored) {
  ScopedHome home;
  std::filesystem::create_directories(home.data_dir() / "sync.log");  // a folder where the file should be
  log::append("lost");
  EXPECT_TRUE(std::filesystem::is_directory(home.data_dir() / "sync.log"));
}

}  // namespace
}  // namespace rclone_manager
