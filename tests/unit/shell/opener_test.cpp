/*
 * Checks what reveal_in_folder refuses: a relative path, and a path whose parent is a file rather
 * than a folder, each get their own error text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shell/services/opener.h"
#include "support/temp_dir.h"

namespace shell {
namespace {

TEST(Opener, RevealShowsOnlyAnItemWhoseParentIsAnExistingFolder) {
  testing_support::TempDir home;
  std::ofstream(home.path() / "report.sh") << "#!/bin/sh\n";
  EXPECT_EQ(reveal_in_folder("relative/item").error(), "an absolute path is required");
  const auto under_file = (home.path() / "report.sh" / "x").string();
  EXPECT_EQ(reveal_in_folder(under_file).error(),
            "cannot show " + under_file + ": " + (home.path() / "report.sh").string() + " is not an existing folder");
  const auto under_nothing = (home.path() / "missing" / "x").string();
  // A parent that does not exist also gives a failed result.
  EXPECT_FALSE(reveal_in_folder(under_nothing));
}

}  // namespace
}  // namespace shell
