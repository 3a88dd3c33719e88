/*
 * Generates C++ source that embeds every regular file under the page folder, each
 * Brotli-compressed into its own byte array, with a table of URL key, content type and compressed
 * bytes. The files are sorted by key, so the output and the array names kPage0, kPage1 and so on
 * follow key order and do not depend on directory order. The table comes with the CSP hash of
 * "/app.js", which stays empty when there is no such file. Read and compression failures stop the
 * build with a BuildError naming the file.
 */
#include "page_table.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "build_error.h"
#include "cpp_source.h"

namespace gen_context {

namespace {

std::string read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A file that cannot be opened leaves the stream failed, so the check after the copy catches it.
  if (!in || in.bad()) throw BuildError(file.string() + ": cannot read the page file");
  return bytes.str();
}

std::vector<std::uint8_t> brotli(const std::string& plain, const std::filesystem::path& file) {
  // The buffer starts at the encoder's worst-case size, so a single call can always write the
  // whole output.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
  if (out.empty()) out.resize(16);  // the bound is 0 for inputs too large to bound; an empty input needs a byte
  // size goes in as the buffer's capacity and comes back as the bytes written, which the resize
  // below keeps.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data())) {
    throw BuildError(file.string() + ": Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string content_type(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> by_extension = {
      {".html", "text/html"}, {".htm", "text/html"},    {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},   {".txt", "text/plain"},   {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},  {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
  };
  // Extensions are matched exactly, so ".HTML" or a file without an extension is served as
  // application/octet-stream.
  auto it = by_extension.find(file.extension().string());
  return it == by_extension.end() ? "application/octet-stream" : it->second;
}

/// The hash-source form of a content security policy: "'sha256-" + base64 of the digest + "'".
std::string script_hash(const std::string& script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  // The encoded length counts the trailing NUL, 44 characters plus one for a 32-byte digest, so
  // std::string(b64) stops at the text's end.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

}  // namespace

std::string page_table_source(const std::filesystem::path& page_folder) {
  std::map<std::string, std::filesystem::path> files;  // by key, byte order
  std::error_code ec;
  // A missing folder, or a path that is not a folder, gives an empty table rather than an error.
  if (std::filesystem::is_directory(page_folder, ec)) {
    for (auto it = std::filesystem::recursive_directory_iterator(page_folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      // The key is the path under the folder with forward slashes and a leading slash, so
      // <folder>/js/app.js becomes "/js/app.js".
      files.emplace("/" + it->path().lexically_relative(page_folder).generic_string(), it->path());
    }
    if (ec) throw BuildError(page_folder.string() + ": cannot list the page folder: " + ec.message());
  }

  std::string arrays;
  std::string rows;
  std::string hash;
  std::size_t n = 0;
  for (const auto& [key, file] : files) {
    std::string plain = read_whole(file);
    // Only the file at the top level counts, and the hash covers its plain bytes, not the
    // compressed ones.
    if (key == "/app.js") hash = script_hash(plain);
    std::string name = "kPage" + std::to_string(n++);
    auto compressed = brotli(plain, file);
    arrays += byte_array(name, compressed);
    // For example: {"/index.html", "text/html", {kPage0, 1234}},.
    rows += "    {" + string_literal(key) + ", " + string_literal(content_type(file)) + ", {" + name + ", " +
            std::to_string(compressed.size()) + "}},\n";
  }

  std::string out = arrays;
  out += "static const context::PageFile kPageFiles[] = {\n" + rows;
  if (files.empty()) out += "    {},\n";  // an array needs an element; the span below stays empty
  out += "};\n\n";
  out += "context::PageFiles context::embedded_page_files() {\n";
  // The span is built from files.size(), and the hash is written as a literal, which is empty when
  // no "/app.js" was found.
  out += "  return {std::span<const PageFile>(kPageFiles, " + std::to_string(files.size()) + "), " +
         string_literal(hash) + "};\n}\n";
  return out;
}

}  // namespace gen_context
