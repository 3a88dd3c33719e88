/*
 * Checks check_signed_version against the trusted comment of a signature when the offered version
 * is 0.1.5. Only a comment of exactly three fields separated by single spaces is accepted: the
 * program's name, a version equal to the offered one, and linux-x86_64. A different version,
 * including a build suffix, or a different platform gets its own message. Every other shape, such
 * as a missing field, a doubled space, an extra field, another product or an empty comment, is
 * reported as naming no version.
 */
#include "updater/signed_version.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(SignedVersion, MustBeTheOfferedOne) {
  struct Case {
    const char* comment;
    const char* error;  // empty: accepted for 0.1.5
  };
  const Case cases[] = {
      {"korrin-tarvine-cloud 0.1.5 linux-x86_64", ""},
      {"korrin-tarvine-cloud 0.1.3 linux-x86_64", "the package is version 0.1.3; the update offers 0.1.5"},
      {"korrin-tarvine-cloud 0.1.5+build.7 linux-x86_64",
       "the package is version 0.1.5+build.7; the update offers 0.1.5"},
      {"korrin-tarvine-cloud 0.1.5 windows-x86_64", "the package is for windows-x86_64; this program runs on linux-x86_64"},
      // minisign's own comment when none is given
      {"timestamp:1765000000\tfile:pkg.tar.gz\thashed",
       "the update's signature names no version (trusted comment: \"timestamp:1765000000\tfile:pkg.tar.gz\thashed\")"},
      {"korrin-tarvine-cloud linux-x86_64", "the update's signature names no version (trusted comment: "
                                            "\"korrin-tarvine-cloud linux-x86_64\")"},
      {"korrin-tarvine-cloud  linux-x86_64", "the update's signature names no version (trusted comment: "
                                             "\"korrin-tarvine-cloud  linux-x86_64\")"},
      {"other-product 0.1.5 linux-x86_64", "the update's signature names no version (trusted comment: "
                                           "\"other-product 0.1.5 linux-x86_64\")"},
      {"korrin-tarvine-cloud 0.1.5 linux-x86_64 extra", "the update's signature names no version (trusted comment: "
                                                        "\"korrin-tarvine-cloud 0.1.5 linux-x86_64 extra\")"},
      {"", "the update's signature names no version (trusted comment: \"\")"},
  };
  for (const Case& c : cases) {
    // Only the trusted comment is filled in; the rest of the Signature keeps its defaults.
    Signature signature;
    signature.trusted_comment = c.comment;
    // An empty expected error means acceptance, so the first case also checks that no message
    // comes back.
    EXPECT_EQ(check_signed_version(signature, "0.1.5").error(), c.error) << c.comment;
  }
}

}  // namespace
}  // namespace updater
