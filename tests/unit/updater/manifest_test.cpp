/*
 * Checks parse_manifest and offer_from. The tests cover which versions are offered against a
 * running 0.1.4, which optional fields are read, the exact error text for each kind of bad
 * manifest, and the cap on the version text's length.
 */
#include <gtest/gtest.h>

#include "updater/manifest.h"

namespace updater {
namespace {

TEST(Manifest, OffersOnlyANewerVersion) {
  const util::SemVer running = *util::parse_semver("0.1.4");
  struct Case {
    const char* version;
    bool offered;
  };
  // Ordering follows semantic-version precedence. Build metadata is ignored, so 0.1.4+build.7
  // equals the running version. A pre-release ranks below its release, so 0.1.5-rc.1 is newer
  // while 0.1.4-rc.1 is older.
  const Case cases[] = {
      {"0.1.5", true},  {"0.2.0", true},         {"1.0.0", true},         {"0.1.4", false},
      {"0.1.3", false}, {"0.1.4+build.7", false}, {"0.1.5-rc.1", true},   {"0.1.4-rc.1", false},
  };
  for (const auto& c : cases) {
    // Each version is wrapped in a minimal manifest with one linux-x86_64 package, so the offered
    // package's url and signature can be checked too.
    auto m = parse_manifest(std::string(R"({"version":")") + c.version +
                            R"(","platforms":{"linux-x86_64":{"url":"http://h/p.tar.gz","signature":"c2ln"}}})");
    ASSERT_TRUE(m.ok()) << c.version << ": " << m.error();
    auto offer = offer_from(*m, running);
    ASSERT_EQ(offer.has_value(), c.offered) << c.version;
    if (offer) {
      EXPECT_EQ(offer->version, c.version);
      EXPECT_EQ(offer->current_version, "0.1.4");
      EXPECT_EQ(offer->package->url, "http://h/p.tar.gz");
      EXPECT_EQ(offer->package->signature, "c2ln");
    }
  }
}

TEST(Manifest, ReadsTheFieldsAndAManifestWithoutThisPlatform) {
  // The unknown key "extra" is ignored. With only a darwin-aarch64 entry there is no package for
  // this platform, yet the newer version is still offered, just without a package.
  auto m = parse_manifest(R"({"version":"0.1.5","notes":"Fixes","pub_date":"2026-01-02T03:04:05Z","extra":1,
    "platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->notes, "Fixes");
  EXPECT_EQ(m->pub_date, "2026-01-02T03:04:05Z");
  EXPECT_FALSE(m->package.has_value());
  auto offer = offer_from(*m, *util::parse_semver("0.1.4"));
  ASSERT_TRUE(offer.has_value());
  EXPECT_FALSE(offer->package.has_value());
}

TEST(Manifest, RefusesWhatIsNotAManifest) {
  const std::string platforms = R"("platforms":{"linux-x86_64":{"url":"u","signature":"s"}})";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // A repeated key makes the whole text unreadable rather than letting one of the two values win,
  // as the "duplicate key" row expects.
  const Case cases[] = {
      {"garbage", "<html>oops</html>", "not one JSON value"},
      {"trailing text", R"({"version":"0.1.5",)" + platforms + "} x", "not one JSON value"},
      {"duplicate key", R"({"version":"0.1.5","version":"0.1.6",)" + platforms + "}", "not one JSON value"},
      {"array", "[]", "not a JSON object"},
      {"no version", "{" + platforms + "}", "\"version\" must be a text"},
      {"number version", R"({"version":1,)" + platforms + "}", "\"version\" must be a text"},
      {"version not semantic", R"({"version":"v0.1.5",)" + platforms + "}", "not a semantic version: \"v0.1.5\""},
      {"short version", R"({"version":"0.2",)" + platforms + "}", "not a semantic version: \"0.2\""},
      {"notes not text", R"({"version":"0.1.5","notes":3,)" + platforms + "}", "\"notes\" must be a text"},
      {"no platforms", R"({"version":"0.1.5"})", "\"platforms\" must be an object"},
      {"platform not object", R"({"version":"0.1.5","platforms":{"linux-x86_64":"u"}})",
       "\"platforms\".\"linux-x86_64\" must be an object"},
      {"platform without signature", R"({"version":"0.1.5","platforms":{"linux-x86_64":{"url":"u"}}})",
       "\"platforms\".\"linux-x86_64\" must hold the texts \"url\" and \"signature\""},
  };
  for (const auto& c : cases) {
    // Every error carries the same prefix, so only the part after it varies from case to case.
    EXPECT_EQ(parse_manifest(c.text).error(), "the update manifest is invalid: " + c.error) << c.name;
  }
}

// The manifest is not signed: its version text is bounded before it is read or quoted anywhere (the page's
// banner, the updater's error texts), however valid a version it is.
TEST(Manifest, BoundsTheVersionText) {
  auto with_version = [](std::size_t bytes) {
    // The version is "0.1.5-" (six bytes) plus bytes-6 letters, so its length is exactly `bytes`.
    // For 256 that is six plus 250, which passes, while 257 is one byte over.
    return R"({"version":"0.1.5-)" + std::string(bytes - 6, 'a') +
           R"(","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})";
  };
  ASSERT_TRUE(parse_manifest(with_version(256)).ok());
  for (std::size_t bytes : {257u, 300u, 900'006u}) {
    EXPECT_EQ(parse_manifest(with_version(bytes)).error(),
              "the update manifest is invalid: \"version\" is longer than 256 bytes")
        << bytes;
  }
}

}  // namespace
}  // namespace updater
