#pragma once
// Checks minisign signatures with libsodium. Both the key and the signature travel as the base64 text of a
// whole minisign file, so that either fits one JSON string or setting: a public-key file (two lines: an
// untrusted comment, then base64 of "Ed" || key id || Ed25519 key) and a signature file (untrusted comment,
// base64 of algorithm || key id || signature, "trusted comment: ...", base64 of the global signature). Both the legacy algorithm "Ed"
// (signature over the file itself) and the pre-hashed "ED" (signature over the file's BLAKE2b-512 digest)
// are accepted. Pure functions: safe from any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  enum class Algorithm { legacy, prehashed };
  Algorithm algorithm = Algorithm::prehashed;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  /// The trusted comment's text, without its "trusted comment: " prefix.
  std::string trusted_comment;
  /// Signs `signature` || `trusted_comment`.
  std::array<std::uint8_t, 64> global_signature{};
};

/// Reads the base64 of a public-key file. Fails with "the updater's public key is not a minisign public key"
/// for anything else.
util::Result<PublicKey> parse_public_key(std::string_view base64_key_file);

/// Reads the base64 of a signature file. Fails with "the update's signature is not a minisign signature" for
/// anything else.
util::Result<Signature> parse_signature(std::string_view base64_signature_file);

/// Succeeds only when the key ids match, the signature verifies over `message` by its algorithm and the
/// global signature verifies over the signature and the trusted comment. Failures name which check failed.
util::Status verify(const PublicKey& key, const Signature& signature, std::string_view message);

}  // namespace updater
