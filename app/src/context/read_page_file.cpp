/*
 * Finds a page file by key in a table sorted by key and decompresses its Brotli bytes in memory.
 * An absent key, a decoder that cannot be created, corrupt data, a cut stream or trailing bytes
 * all give none.
 */
#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "context/app_context.h"

namespace context {

namespace {

using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;

std::optional<std::string> decompress(std::span<const std::uint8_t> compressed) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string plain;
  const std::uint8_t* in = compressed.data();
  std::size_t in_left = compressed.size();
  // The table does not record plain sizes, so the decoder streams into chunks until it reports the end.
  std::uint8_t chunk[16384];
  for (;;) {
    std::uint8_t* out = chunk;
    std::size_t out_left = sizeof chunk;
    auto result = BrotliDecoderDecompressStream(decoder.get(), &in_left, &in, &out_left, &out, nullptr);
    plain.append(reinterpret_cast<const char*>(chunk), sizeof chunk - out_left);
    // The stream ended but input remains: bytes after the Brotli stream make the whole file
    // unreadable.
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return in_left == 0 ? std::optional(plain) : std::nullopt;
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // error, or a cut stream
  }
}

}  // namespace

std::optional<std::string> read_page_file(const PageFiles& files, std::string_view key) {
  // The binary search needs the files sorted ascending by key. lower_bound gives the first entry
  // not below key, so the equality test that follows rejects a neighbour, such as "b.js" when
  // looking for "a.js".
  auto it = std::lower_bound(files.files.begin(), files.files.end(), key,
                             [](const PageFile& f, std::string_view k) { return f.key < k; });
  if (it == files.files.end() || it->key != key) return std::nullopt;
  return decompress(it->brotli);
}

}  // namespace context
