#pragma once
// Builds update packages and signs them for the updater's tests: tar.gz archives written with libarchive
// (so entries a well-behaved tar would never write can be made), signatures made by the real minisign.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace testing_support {

struct TarEntry {
  enum class Kind { file, folder, symlink, hardlink, fifo };
  std::string name;
  Kind kind = Kind::file;
  /// File content, or the link's target.
  std::string data{};
  int mode = 0644;
};

std::string make_tar_gz(const std::vector<TarEntry>& entries);

/// A program that starts on this machine and carries the version note of `version` (five characters, as
/// the tests' versions have), with `tag` after its last byte.
std::string program_bytes(const std::string& tag, const std::string& version = "0.1.5");
/// A stand-in sync tool that answers "rclone version" with `tag` in its answer.
std::string sync_tool_bytes(const std::string& tag);

/// The program folder a package of `version` normally carries: the executable and the sync tool, with `tag`
/// in both.
std::vector<TarEntry> program_entries(const std::string& tag, const std::string& version = "0.1.5");

/// The trusted comment the package script signs a package of `version` with.
std::string signed_comment(const std::string& version);

/// A minisign key pair made by minisign itself in a folder of its own.
class MinisignKey {
 public:
  MinisignKey();
  /// The form the deployment's updater key takes: base64 of the public-key file.
  std::string public_key_base64() const;
  /// Signs `bytes` with minisign (`legacy`: the "Ed" algorithm, else the pre-hashed "ED") and returns the
  /// base64 of the signature file, the form the update manifest carries. The comment by default is the one
  /// of a package of 0.1.5.
  std::string sign(const std::string& bytes, bool legacy = false,
                   const std::string& trusted_comment = signed_comment("0.1.5")) const;

 private:
  TempDir dir_;
};

/// A suite whose cases share two key pairs, made once for the whole suite since each costs a run of
/// minisign: `key_` stands for the updater's own key, `other_` for anybody else's.
class TwoKeySuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = std::make_unique<MinisignKey>();
    other_ = std::make_unique<MinisignKey>();
  }
  static void TearDownTestSuite() {
    key_.reset();
    other_.reset();
  }

  static inline std::unique_ptr<MinisignKey> key_;
  static inline std::unique_ptr<MinisignKey> other_;
};

/// Every entry below `root` with its type, mode and content (or link target), for byte-for-byte comparison.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

/// Base64 (standard alphabet, padded) of `bytes`, and back.
std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);

}  // namespace testing_support
