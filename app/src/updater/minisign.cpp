/*
 * Reads minisign public-key and signature files, each given as the base64 of the whole file, into
 * fixed-size arrays, and checks a message against them with libsodium's Ed25519. Parsing decodes
 * twice: the outer base64 gives the file's text, which is split into lines, and one line's inner
 * base64 gives the algorithm, key id and key or signature bytes. `verify` takes one parsed key and
 * one parsed signature and checks, in this order, the key ids, the signature over the message or
 * its BLAKE2b-512 digest, and the global signature over the signature and trusted comment.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <optional>
#include <vector>

namespace updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Whole-text base64 (standard alphabet, padded): no blanks, nothing left over.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Every 4 base64 characters decode to at most 3 bytes, plus 3 spare: 8 characters give a 9-byte
  // buffer.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // No ignore set, so any blank fails; `end` must reach the text's end, so trailing characters
  // fail too.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Splits into lines ended by "\n"; a final line without one counts too. A "\r" before the "\n" is dropped,
// so a file that went through a text-mode copy still reads.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final "\n" adds no empty line: "a\nb\n" gives {"a", "b"}, so a key file with a trailing
  // newline still counts two lines.
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
  return lines;
}

// Copies exactly N bytes; callers have already checked that the source holds that many.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  std::copy(from, from + N, to.begin());
}

bool sodium_ready() {
  // Safe to call from several threads and more than once.
  return sodium_init() >= 0;
}

}  // namespace

util::Result<PublicKey> parse_public_key(std::string_view base64_key_file) {
  const util::Error bad{"the updater's public key is not a minisign public key"};
  auto file = decode_base64(base64_key_file);
  if (!file) return bad;
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  std::vector<std::string_view> lines = split_lines(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return bad;
  auto raw = decode_base64(lines[1]);
  // 42 bytes: the two-byte algorithm "Ed", the 8-byte key id at offset 2 and the 32-byte key at
  // offset 10.
  if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return bad;
  PublicKey key;
  copy_into(key.key_id, raw->data() + 2);
  copy_into(key.key, raw->data() + 10);
  return key;
}

util::Result<Signature> parse_signature(std::string_view base64_signature_file) {
  const util::Error bad{"the update's signature is not a minisign signature"};
  auto file = decode_base64(base64_signature_file);
  if (!file) return bad;
  std::vector<std::string_view> lines =
      split_lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return bad;
  auto raw = decode_base64(lines[1]);
  // 74 bytes: the two-byte algorithm, the 8-byte key id at offset 2 and the 64-byte signature at
  // offset 10.
  if (!raw || raw->size() != 2 + 8 + 64 || (*raw)[0] != 'E') return bad;
  Signature sig;
  if ((*raw)[1] == 'd') {
    sig.algorithm = Signature::Algorithm::legacy;
  } else if ((*raw)[1] == 'D') {
    sig.algorithm = Signature::Algorithm::prehashed;
  } else {
    return bad;
  }
  copy_into(sig.key_id, raw->data() + 2);
  copy_into(sig.signature, raw->data() + 10);
  // The global signature is checked over exactly these bytes, so the prefix must be cut at its
  // exact length.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return bad;
  copy_into(sig.global_signature, global->data());
  return sig;
}

util::Status verify(const PublicKey& key, const Signature& signature, std::string_view message) {
  if (!sodium_ready()) return util::Error{"the signature check could not start (libsodium)"};
  // Compared before any cryptography, so a signature by another key is named as such, not as a
  // mismatch.
  if (key.key_id != signature.key_id) {
    return util::Error{"the update was signed with another key than the updater's public key"};
  }

  std::vector<std::uint8_t> signed_bytes;
  // The pre-hashed form signs the 64-byte digest; the legacy form signs the message's own bytes.
  if (signature.algorithm == Signature::Algorithm::prehashed) {
    signed_bytes.resize(crypto_generichash_BYTES_MAX);  // BLAKE2b-512
    crypto_generichash(signed_bytes.data(), signed_bytes.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(), nullptr, 0);
  } else {
    signed_bytes.assign(message.begin(), message.end());
  }
  if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes.data(), signed_bytes.size(),
                                  key.key.data()) != 0) {
    return util::Error{"the update package does not match its signature"};
  }

  // The 64 signature bytes followed by the comment's text: a 10-byte comment gives 74 bytes to
  // check.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return util::Error{"the update signature's trusted comment does not match its signature"};
  }
  return {};
}

}  // namespace updater
