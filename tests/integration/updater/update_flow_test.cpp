// The update check, download and install against a loopback stand-in for the update address, with packages
// signed by the real minisign and unpacked onto the real file system.

#include <gtest/gtest.h>

#include "package_fixture.h"
#include "support/login_server.h"
#include "updater/updater.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using testing_support::base64;
using testing_support::LoginServer;
using testing_support::make_tar_gz;
using testing_support::program_entries;
using testing_support::read_file;
using testing_support::ScriptedReply;
using testing_support::snapshot;
using testing_support::TempDir;
using testing_support::write_file;

constexpr const char* kExe = "korrin-tarvine-cloud";

// Each test gets its own program folder holding the executable and an "rclone" file, with a
// snapshot of both. The settings name one manifest address on the loopback server and the public
// key of key_. key_ and other_ come from the base class.
class UpdateFlowTest : public testing_support::TwoKeySuite {
 protected:
  // The program folder carries the executable's own name, so the executable lies at
  // lib/korrin-tarvine-cloud/korrin-tarvine-cloud. old_ is taken after both files exist, so
  // unchanged() compares against the full starting state.
  void SetUp() override {
    fs::create_directories(program_);
    write_file(program_ / kExe, "old program");
    fs::permissions(program_ / kExe, fs::perms(0755));
    write_file(program_ / "rclone", "old rclone");
    old_ = snapshot(program_);
    settings_.endpoints = {server_.base_url() + "/download/updater/latest.json"};
    settings_.pubkey = key_->public_key_base64();
  }

  std::string package_url() const { return server_.base_url() + "/download/updater/pkg.tar.gz"; }

  // platforms is spliced in as raw text, so the caller must pass a JSON object.
  static std::string manifest(const std::string& version, const std::string& platforms) {
    return R"({"version":")" + version + R"(","notes":"n","pub_date":"2026-12-01T00:00:00Z","platforms":)" +
           platforms + "}";
  }

  // An offer of 0.1.5 over the running 0.1.4, fetching package_url() with the given signature.
  Offer offer_for(const std::string& signature) const {
    return Offer{"0.1.5", "0.1.4", std::nullopt, std::nullopt, Package{package_url(), signature}};
  }

  // True only when the program folder matches its snapshot and lib holds nothing but that folder.
  // A leftover staging or backup entry beside it therefore also counts as a change.
  bool unchanged() const {
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(program_.parent_path())) beside.push_back(e.path().filename());
    return snapshot(program_) == old_ && beside == std::vector<std::string>{kExe};
  }

  testing_support::NoProxy no_proxy_;
  LoginServer server_;
  TempDir root_;
  fs::path program_ = root_.path() / "lib" / kExe;
  std::map<std::string, std::string> old_;
  Settings settings_;
  InstallTarget target_{program_, kExe};
  const util::SemVer running_ = *util::parse_semver("0.1.4");
};

// The running version is 0.1.4, so only "newer" may produce an offer. Each case replaces the
// single reply with set_reply rather than queueing one.
TEST_F(UpdateFlowTest, CheckOffersOnlyANewerVersion) {
  const std::string platforms = R"({"linux-x86_64":{"url":"http://127.0.0.1:1/p","signature":"c2ln"}})";
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::optional<std::string> offered;  // none: no offer
    std::string error;                   // non-empty: the check fails with it
  };
  // In "huge", 1 MiB plus one blank precede a valid manifest, so the size limit is hit before any
  // parsing. In "cut short", the header promises 500 bytes, content_length = false keeps the
  // server from sending its own header, and only 10 bytes arrive.
  const Case cases[] = {
      {"newer", {.body = manifest("0.1.5", platforms)}, "0.1.5", ""},
      {"same", {.body = manifest("0.1.4", platforms)}, std::nullopt, ""},
      {"older", {.body = manifest("0.0.9", platforms)}, std::nullopt, ""},
      {"not semantic", {.body = manifest("0.1.5.1", platforms)}, std::nullopt,
       "the update manifest is invalid: not a semantic version: \"0.1.5.1\""},
      {"garbage", {.body = "<html>503</html>"}, std::nullopt, "the update manifest is invalid: not one JSON value"},
      {"huge", {.body = std::string(1024 * 1024 + 1, ' ') + manifest("0.1.5", platforms)}, std::nullopt,
       "the update manifest is larger than 1 MiB (" + settings_.endpoints[0] + ")"},
      {"cut short", {.headers = {"Content-Length: 500"}, .body = "{\"version\"", .content_length = false},
       std::nullopt, "the update manifest did not arrive whole (" + settings_.endpoints[0] + ")"},
      {"not found", {.status = 404, .reason = "Nope"}, std::nullopt,
       "the update address answered 404 Not Found (" + settings_.endpoints[0] + ")"},
  };
  // An error case stops at the text comparison. A success case must match on whether there is an
  // offer at all and, when there is one, on both versions.
  for (const auto& c : cases) {
    server_.set_reply(c.reply);
    auto result = check(settings_, running_);
    if (!c.error.empty()) {
      EXPECT_EQ(result.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    ASSERT_EQ(result->has_value(), c.offered.has_value()) << c.name;
    if (c.offered) {
      EXPECT_EQ((*result)->version, *c.offered);
      EXPECT_EQ((*result)->current_version, "0.1.4");
    }
  }
  // Whatever each reply held, every request must have been a plain GET of the manifest path.
  for (const auto& r : server_.requests()) EXPECT_EQ(r.request_line, "GET /download/updater/latest.json HTTP/1.1");
}

// The inner server is destroyed at the end of its block, so its address names a port where nobody
// listens. The check must report the send failure along with that address.
TEST_F(UpdateFlowTest, CheckFailsWhenTheAddressIsDown) {
  std::string down;
  {
    LoginServer gone;
    down = gone.base_url() + "/download/updater/latest.json";
  }
  settings_.endpoints = {down};
  EXPECT_EQ(check(settings_, running_).error(), "error sending request for url (" + down + ")");
}

// Both minisign forms, legacy and prehashed, are tried in turn. For each, check consumes the first
// queued reply (the manifest) and download_and_install consumes the second (the package). The
// second round installs over the first, and both files must carry that round's tag.
TEST_F(UpdateFlowTest, InstallsAGoodPackageOfEitherAlgorithm) {
  for (bool legacy : {false, true}) {
    const std::string tag = legacy ? "legacy" : "prehashed";
    const std::string package = make_tar_gz(program_entries(tag));
    const std::string platforms =
        R"({"linux-x86_64":{"url":")" + package_url() + R"(","signature":")" + key_->sign(package, legacy) + "\"}}";
    server_.queue_reply({.body = manifest("0.1.5", platforms)});
    server_.queue_reply({.headers = {"Content-Type: application/gzip"}, .body = package});

    auto offer = check(settings_, running_);
    ASSERT_TRUE(offer.ok() && offer->has_value()) << tag << ": " << offer.error();
    util::Status s = download_and_install(**offer, settings_, target_);
    ASSERT_TRUE(s.ok()) << tag << ": " << s.error();
    EXPECT_EQ(read_file(program_ / kExe), testing_support::program_bytes(tag)) << tag;
    EXPECT_EQ(read_file(program_ / "rclone"), testing_support::sync_tool_bytes(tag)) << tag;
  }
  // The last request must be the GET of the package.
  EXPECT_EQ(server_.requests().back().request_line, "GET /download/updater/pkg.tar.gz HTTP/1.1");
}

TEST_F(UpdateFlowTest, RefusedUpdatesLeaveTheProgramFolderAsItWas) {
  const std::string package = make_tar_gz(program_entries("new"));
  const std::string good = key_->sign(package);
  // This package holds the expected program and also an entry whose path climbs above the
  // package's folder.
  const std::string climbing = make_tar_gz({{"korrin-tarvine-cloud", testing_support::TarEntry::Kind::file, "x", 0755},
                                            {"../escaped", testing_support::TarEntry::Kind::file, "x"}});
  std::string tampered = package;
  // Flipping one bit in the middle leaves the size unchanged but breaks the signature.
  tampered[tampered.size() / 2] ^= 0x01;
  // This program, signed and offered as 0.1.5, but built as 0.1.4.
  const std::string older = make_tar_gz(program_entries("older", "0.1.4"));

  // One byte below the good package's size, so only the limit rejects it. A limit under 1 MiB
  // shows as 0 MiB in the message.
  Limits small;
  small.max_package_bytes = package.size() - 1;
  // The stalled case sends 100 bytes and then waits 5 s, so this 300 ms deadline ends the download
  // first.
  Limits quick;
  quick.download_deadline = 300ms;

  struct Case {
    const char* name;
    Offer offer;
    std::vector<ScriptedReply> replies;
    Limits limits;
    std::string error;
  };
  const std::string url = package_url();
  Offer with_credentials = offer_for(good);
  with_credentials.package->url = "http://updates:s3cret@" + url.substr(std::string("http://").size());
  // "no package for this platform" queues no reply, because it must fail before any request is
  // made. "redirected without end" sends seven 302 replies, each pointing back to the same
  // address.
  const Case cases[] = {
      {"signed with another key", offer_for(other_->sign(package)), {{.body = package}}, {},
       "the update was signed with another key than the updater's public key"},
      {"tampered package", offer_for(good), {{.body = tampered}}, {}, "the update package does not match its signature"},
      {"signature not minisign", offer_for(base64("-----BEGIN PGP SIGNATURE-----\n")), {{.body = package}}, {},
       "the update's signature is not a minisign signature"},
      {"no package for this platform", Offer{"0.1.5", "0.1.4", {}, {}, std::nullopt}, {}, {},
       "the update manifest offers no package for linux-x86_64"},
      {"entry climbing out", offer_for(key_->sign(climbing)), {{.body = climbing}}, {},
       "the update package holds an entry outside its folder: ../escaped"},
      {"program of another version", offer_for(key_->sign(older)), {{.body = older}}, {},
       "the update's program korrin-tarvine-cloud is version 0.1.4, not the offered 0.1.5"},
      {"truncated download", offer_for(good),
       {{.headers = {"Content-Length: " + std::to_string(package.size())}, .body = package.substr(0, 100),
         .content_length = false}},
       {}, "the download of the update was cut short (" + url + ")"},
      {"stalled past the deadline", offer_for(good),
       {{.body = package, .body_bytes_before_stall = 100, .stall_in_body = 5s}}, quick,
       "the download of the update was cut short (" + url + ")"},
      {"larger than the limit", offer_for(good), {{.body = package}}, small,
       "the update package is larger than 0 MiB (" + url + ")"},
      {"package missing", offer_for(good), {{.status = 404}}, {},
       "the update package's address answered 404 Not Found (" + url + ")"},
      // The address's user name and password stay out of the text.
      {"package missing at an address with credentials", with_credentials, {{.status = 404}}, {},
       "the update package's address answered 404 Not Found (" + url + ")"},
      {"redirected without end", offer_for(good),
       std::vector<ScriptedReply>(7, ScriptedReply{.status = 302, .headers = {"Location: " + url}}), {},
       "error following redirect for url (" + url + ")"},
  };
  // Each case queues its own replies and then installs. Whatever the failure, the program folder
  // must be untouched and no "escaped" file may appear in root_.
  for (const auto& c : cases) {
    for (const auto& r : c.replies) server_.queue_reply(r);
    util::Status s = download_and_install(c.offer, settings_, target_, c.limits);
    EXPECT_EQ(s.error(), c.error) << c.name;
    EXPECT_TRUE(unchanged()) << c.name;
    EXPECT_FALSE(fs::exists(root_.path() / "escaped")) << c.name;
  }
}

// A malformed public key must fail before any request: the server counts none and the folder is
// untouched.
TEST_F(UpdateFlowTest, AKeyThatIsNotMinisignStopsBeforeTheDownload) {
  settings_.pubkey = "not a key";
  EXPECT_EQ(download_and_install(offer_for("x"), settings_, target_).error(),
            "the updater's public key is not a minisign public key");
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_TRUE(unchanged());
}

}  // namespace
}  // namespace updater
