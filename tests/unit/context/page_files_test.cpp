/*
 * Checks the embedded, Brotli-compressed page files. The keys must match the files of ui/ in
 * sorted order, and each must decompress to the bytes on disk. Content types and the script hash
 * must be right. read_page_file must give none for unknown keys and for damaged streams.
 * Hand-built PageFiles tables, compressed with the local helper, keep those last cases independent
 * of which page files exist in the tree.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <set>

#include "context/app_context.h"
#include "support/temp_dir.h"

namespace context {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

const fs::path kPageFolder = fs::path(KTC_SOURCE_DIR) / "ui";

// Sizes the buffer from Brotli's worst-case bound plus some slack, compresses at quality 5, then
// trims to the size the encoder reports.
std::vector<std::uint8_t> compress(const std::string& plain) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(PageFiles, EveryFileOfThePageFolderRoundTrips) {
  const PageFiles files = embedded_page_files();
  std::set<std::string> on_disk;
  // With no page folder the set stays empty, and the embedded table must then be empty too.
  if (fs::is_directory(kPageFolder)) {
    for (const auto& entry : fs::recursive_directory_iterator(kPageFolder)) {
      // Keys are forward-slash paths relative to ui/ with a leading slash, such as /sub/a.txt.
      if (entry.is_regular_file()) on_disk.insert("/" + entry.path().lexically_relative(kPageFolder).generic_string());
    }
  }
  std::vector<std::string> keys;
  for (const auto& f : files.files) keys.emplace_back(f.key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), on_disk);

  for (const auto& key : on_disk) {
    auto plain = read_page_file(files, key);
    ASSERT_TRUE(plain.has_value()) << key;
    // substr(1) drops the leading slash so the key joins below the folder instead of replacing it.
    EXPECT_EQ(*plain, testing_support::read_file(kPageFolder / key.substr(1))) << key;
  }
}

TEST(PageFiles, ContentTypesOfThePage) {
  const std::map<std::string, std::string> expected = {{"/index.html", "text/html"},
                                                       {"/app.js", "text/javascript"},
                                                       {"/styles.css", "text/css"},
                                                       {"/logo_b64.txt", "text/plain"}};
  for (const auto& f : embedded_page_files().files) {
    auto it = expected.find(std::string(f.key));
    if (it != expected.end()) {
      EXPECT_EQ(f.content_type, it->second);
    }
  }
}

TEST(PageFiles, ScriptHashIsTheSha256OfAppJs) {
  const fs::path script = kPageFolder / "app.js";
  if (!fs::exists(script)) GTEST_SKIP() << "no ui/app.js in this tree";
  ASSERT_GE(sodium_init(), 0);
  const std::string plain = testing_support::read_file(script);
  unsigned char digest[crypto_hash_sha256_BYTES];
  // The expected hash is in Content-Security-Policy source form: sha256- followed by the standard
  // base64 digest, in single quotes.
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);

  const std::string_view hash = embedded_page_files().script_hash;
  EXPECT_EQ(hash, "'sha256-"s + b64 + "'");
  // 53 is 44 base64 characters for the 32-byte digest, plus 7 for sha256- and 2 for the quotes.
  EXPECT_EQ(hash.size(), 53u);
}

TEST(PageFiles, UnknownKeysGiveNone) {
  // A table of its own, so the case does not depend on which page files exist in this tree.
  const auto index = compress("<p>x</p>");
  const PageFile table[] = {{"/app.js", "text/javascript", {}}, {"/index.html", "text/html", index}};
  const PageFiles files{table, ""};
  ASSERT_EQ(read_page_file(files, "/index.html"), "<p>x</p>");
  // Lookup is an exact byte match on the whole key: no case folding, no path normalising, no
  // trimming of slashes, and no stopping at an embedded NUL.
  for (const std::string& key : {""s, "/"s, "index.html"s, "/INDEX.HTML"s, "/index.html/"s, "//index.html"s,
                                 "/./index.html"s, "/../ui/index.html"s, "/index.html\0"s, "/missing.js"s}) {
    EXPECT_EQ(read_page_file(files, key), std::nullopt) << key;
  }
  EXPECT_EQ(read_page_file(embedded_page_files(), "/no-such-file.html"), std::nullopt);
}

TEST(PageFiles, DecompressesEveryCallAndRefusesDamagedStreams) {
  std::string large;
  // Builds about 200 kB of varied lines so that decompression must run over many output chunks.
  for (int i = 0; large.size() < 200'000; ++i) large += "line " + std::to_string(i * 7919 % 10007) + "\n";
  const auto whole = compress(large);
  const auto empty = compress("");
  auto trailing = whole;
  trailing.push_back(0x00);
  // Keeps only the first half of the stream, so decoding ends early and must be refused.
  const std::span<const std::uint8_t> cut(whole.data(), whole.size() / 2);
  const PageFile table[] = {
      {"/cut.txt", "text/plain", cut},       {"/empty.txt", "text/plain", empty},
      {"/large.txt", "text/plain", whole},   {"/trailing.txt", "text/plain", trailing},
      {"/zero-bytes.txt", "text/plain", {}},
  };
  const PageFiles files{table, ""};

  EXPECT_EQ(read_page_file(files, "/large.txt"), large);  // many times the decoder's chunk
  // A second read of the same key must give the same text, so each call decodes from the start.
  EXPECT_EQ(read_page_file(files, "/large.txt"), large);
  EXPECT_EQ(read_page_file(files, "/empty.txt"), "");
  EXPECT_EQ(read_page_file(files, "/cut.txt"), std::nullopt);
  // One byte after the end of a complete stream makes the whole read fail rather than being
  // ignored.
  EXPECT_EQ(read_page_file(files, "/trailing.txt"), std::nullopt);
  // An empty span is not a valid stream, whereas the compressed empty string decodes to empty
  // text.
  EXPECT_EQ(read_page_file(files, "/zero-bytes.txt"), std::nullopt);
}

}  // namespace
}  // namespace context
