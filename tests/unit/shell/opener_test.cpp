#include <gtest/gtest.h>

#include <fstream>

#include "shell/services/opener.h"
#include "support/temp_dir.h"

namespace shell {
namespace {

TEST(Opener, AddressesLoseTheirUserInformationInTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:secret@files.example.com/a?b#c", "https://files.example.com/a?b#c"},
      {"https://user@files.example.com", "https://files.example.com"},
      {"https://files.example.com/a@b", "https://files.example.com/a@b"},
      {"https://files.example.com?x=a@b", "https://files.example.com?x=a@b"},
      {"https://u:p@q@host:8080/", "https://host:8080/"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"not an address", "not an address"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(without_user_info(url), shown) << url;
}

TEST(Opener, RevealShowsOnlyAnItemWhoseParentIsAnExistingFolder) {
  testing_support::TempDir home;
  std::ofstream(home.path() / "report.sh") << "#!/bin/sh\n";
  EXPECT_EQ(reveal_in_folder("relative/item").error(), "an absolute path is required");
  const auto under_file = (home.path() / "report.sh" / "x").string();
  EXPECT_EQ(reveal_in_folder(under_file).error(),
            "cannot show " + under_file + ": " + (home.path() / "report.sh").string() + " is not an existing folder");
  const auto under_nothing = (home.path() / "missing" / "x").string();
  EXPECT_FALSE(reveal_in_folder(under_nothing));
}

}  // namespace
}  // namespace shell
