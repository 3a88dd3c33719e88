/*
 * Checks util::parse_semver against strict semantic version text, and the ordering of its results.
 * Each accepted string must print back through util::to_string exactly as written, and each
 * refused one must give an error that quotes the input. A second test walks an ascending ladder
 * with operator< and checks that build metadata does not take part in equality.
 */
#include <gtest/gtest.h>

#include "util/semver.h"

namespace {

TEST(SemVer, ReadsTheStrictFormAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"0.1.4", true},        {"10.20.30", true},     {"1.0.0-alpha.1", true}, {"1.0.0+build.5", true},
      {"1.0.0-rc.1+b", true}, {"", false},            {"1.0", false},          {"1.0.0.0", false},
      {"v1.0.0", false},      {"01.0.0", false},      {"1.0.0-", false},       {"1.0.0-01", false},
      {"1.0.0-a..b", false},  {" 1.0.0", false},      {"1.0.x", false},        {"99999999999999999999.0.0", false},
  };
  for (const auto& c : cases) {
    const auto parsed = util::parse_semver(c.text);
    EXPECT_EQ(parsed.ok(), c.valid) << c.text;
    if (parsed.ok()) {
      // The round trip shows that leading zeros, pre-release parts and build parts are kept as
      // written, not normalised.
      EXPECT_EQ(util::to_string(*parsed), c.text);
    } else {
      // The empty string is refused too, and its message quotes it as an empty pair of quotes.
      EXPECT_EQ(parsed.error(), std::string("not a semantic version: \"") + c.text + "\"");
    }
  }
}

TEST(SemVer, OrdersByPrecedence) {
  // Ascending precedence, each strictly above the one before.
  const char* ladder[] = {"0.1.4",       "0.1.5",      "0.2.0",         "1.0.0-alpha", "1.0.0-alpha.1",
                          "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                          "1.0.0",       "2.0.0",      "10.0.0"};
  // Only neighbours are compared; "beta.2" below "beta.11" shows numeric parts are compared as
  // numbers, not as text.
  for (std::size_t i = 0; i + 1 < std::size(ladder); ++i) {
    EXPECT_LT(*util::parse_semver(ladder[i]), *util::parse_semver(ladder[i + 1])) << ladder[i] << " < " << ladder[i + 1];
  }
  // Two versions that differ only after '+' compare equal.
  EXPECT_EQ(*util::parse_semver("1.0.0+a"), *util::parse_semver("1.0.0+b"));
}

}  // namespace
