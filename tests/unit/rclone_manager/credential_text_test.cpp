#include <gtest/gtest.h>

#include "rclone_manager/credential_text.h"

namespace rclone_manager {
namespace {

TEST(StorageCredential, ControlCharactersAreRefusedInEitherText) {
  const std::string user_error =
      "The storage user name contains a line break or another control character, which the sync configuration "
      "cannot hold";
  const std::string pass_error =
      "The storage password contains a line break or another control character, which the sync configuration "
      "cannot hold";
  const struct {
    const char* name;
    std::string user, pass, error;
  } cases[] = {
      {"plain texts", "dav-user", "Plain pa55 w\u00f6rd", ""},
      {"blanks, symbols and letters beyond ASCII", " u s=e[r] \u00c2\u00a0\u2028\u0100", "=#;\u00a0\u00c2", ""},
      {"line feed in the user name", "u\n[other]\ntype = local", "p", user_error},
      {"carriage return in the user name", "u\rurl = http://127.0.0.1:9/", "p", user_error},
      {"tab", "u\tv", "p", user_error},
      {"NUL", std::string("u\0v", 3), "p", user_error},
      {"DEL", "u\x7f", "p", user_error},
      {"C1 next line", "u\u0085", "p", user_error},
      {"line feed in the password", "u", "pa\nss", pass_error},
      {"trailing carriage return in the password", "u", "pass\r", pass_error},
      {"escape in the password", "u", "\x1b[0m", pass_error},
      {"both: the user name is named", "u\n", "p\n", user_error},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_storage_credential(c.user, c.pass).error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace rclone_manager
