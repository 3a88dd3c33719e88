/*
 * Checks the updater's minisign parsing and verification against signatures made by the minisign
 * tool with two fixture keys. Signatures of both algorithms must verify. A wrong key, an altered
 * package, an altered trusted comment and texts that are not minisign must each fail with their
 * own message. Helpers split a base64-encoded signature file into lines and encode it again after
 * an edit, so a single field can be tampered with.
 */
#include <gtest/gtest.h>

#include <functional>

#include "package_fixture.h"
#include "updater/minisign.h"

namespace updater {
namespace {

using testing_support::base64;
using testing_support::unbase64;

class MinisignTest : public testing_support::TwoKeySuite {
 protected:
  // Runs the steps in order and returns the first failure: key parsing, then signature parsing,
  // then verification.
  static util::Status check(const std::string& pubkey, const std::string& signature, const std::string& message) {
    auto key = parse_public_key(pubkey);
    if (!key) return util::Error{key.error()};
    auto sig = parse_signature(signature);
    if (!sig) return util::Error{sig.error()};
    return verify(*key, *sig, message);
  }

  static std::vector<std::string> lines_of(const std::string& signature) {
    std::string text = unbase64(signature);
    std::vector<std::string> lines;
    // A final newline ends the loop without an empty last line. Text that lacks one yields its
    // tail as the last line.
    for (std::size_t pos = 0; pos < text.size();) {
      std::size_t eol = text.find('\n', pos);
      lines.push_back(text.substr(pos, eol - pos));
      pos = eol == std::string::npos ? text.size() : eol + 1;
    }
    return lines;
  }

  /// The signature file's lines, edited by `edit`, encoded again.
  static std::string edit_lines(const std::string& signature,
                                const std::function<void(std::vector<std::string>&)>& edit) {
    std::vector<std::string> lines = lines_of(signature);
    edit(lines);
    std::string out;
    // Every line gets its newline back, the last included, undoing what lines_of strips.
    for (const auto& l : lines) out += l + "\n";
    return base64(out);
  }
};

TEST_F(MinisignTest, AcceptsMinisignSignaturesOfBothAlgorithms) {
  const std::string message = "package bytes\n";
  for (bool legacy : {false, true}) {
    util::Status s = check(key_->public_key_base64(), key_->sign(message, legacy, "timestamp:1 file:pkg"), message);
    EXPECT_TRUE(s.ok()) << (legacy ? "legacy: " : "prehashed: ") << s.error();
  }
  // The spec'd form of the key: 152 characters of base64.
  EXPECT_EQ(key_->public_key_base64().size(), 152u);
}

TEST_F(MinisignTest, RefusesWhatDoesNotVerify) {
  const std::string message = "package bytes\n";
  const std::string good = key_->sign(message);
  const std::string good_legacy = key_->sign(message, true);
  const std::string foreign = other_->sign(message);
  // The other key's signature carrying our key id: only the cryptographic check can catch it.
  const std::string forged_id = edit_lines(foreign, [&](std::vector<std::string>& lines) {
    std::string raw = unbase64(lines[1]);
    // In the decoded signature line, the two-byte algorithm id is followed by the eight-byte key
    // id. Copying ours in lets the key-id comparison pass, so only the signature itself can fail.
    raw.replace(2, 8, unbase64(lines_of(good)[1]).substr(2, 8));
    lines[1] = base64(raw);
  });
  // Only the trusted comment changes; the signature line stays intact, but the global signature no
  // longer matches, because it covers the comment.
  const std::string new_comment = edit_lines(good, [](auto& lines) { lines[2] = "trusted comment: version 9.9.9"; });

  struct Case {
    const char* name;
    std::string signature;
    std::string message;
    std::string error;
  };
  const Case cases[] = {
      {"signed with another key", foreign, message,
       "the update was signed with another key than the updater's public key"},
      {"another key under our key id", forged_id, message, "the update package does not match its signature"},
      {"tampered package", good, "package bytes!\n", "the update package does not match its signature"},
      {"tampered package, legacy", good_legacy, "Package bytes\n", "the update package does not match its signature"},
      {"truncated package", good, message.substr(0, 5), "the update package does not match its signature"},
      {"trusted comment changed", new_comment, message,
       "the update signature's trusted comment does not match its signature"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(key_->public_key_base64(), c.signature, c.message).error(), c.error) << c.name;
  }
}

TEST_F(MinisignTest, RefusesTextsThatAreNotMinisign) {
  const std::string good = key_->sign("x");
  const std::string not_sig = "the update's signature is not a minisign signature";
  struct Case {
    const char* name;
    std::string signature;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not base64", "%%%"},
      {"base64 of plain text", base64("hello\n")},
      {"the raw file, not its base64", unbase64(good)},
      {"unknown algorithm", edit_lines(good, [](auto& l) {
         std::string raw = unbase64(l[1]);
         // Overwrites the second algorithm byte, leaving an algorithm id the parser does not know.
         raw[1] = 'X';
         l[1] = base64(raw);
       })},
      {"short signature line", edit_lines(good, [](auto& l) { l[1] = base64("EDshort"); })},
      {"no trusted comment", edit_lines(good, [](auto& l) { l[2] = "comment: x"; })},
      {"global signature missing", edit_lines(good, [](auto& l) { l.pop_back(); })},
      {"an OpenPGP-style text", base64("-----BEGIN PGP SIGNATURE-----\nabc\n-----END PGP SIGNATURE-----\n")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_signature(c.signature).error(), not_sig) << c.name;
  }

  const std::string not_key = "the updater's public key is not a minisign public key";
  std::string pub = unbase64(key_->public_key_base64());
  // The refused keys are an empty text, a lone comment line, a key with an extra line, the key
  // file not base64-encoded, and a truncated base64 key. Each must get the one message.
  for (const std::string& k : {std::string(), base64("untrusted comment: x\n"), base64(pub + "extra line\n"),
                               pub, key_->public_key_base64().substr(0, 100)}) {
    EXPECT_EQ(parse_public_key(k).error(), not_key) << k;
  }
}

}  // namespace
}  // namespace updater
