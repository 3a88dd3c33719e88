#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace gen_context {

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // 8-bit RGBA, rows from the top
};

/// Decodes a PNG file to 8-bit RGBA and insists on its size. Throws BuildError naming the file when it cannot
/// be read, is no PNG, or has another size.
Rgba decode_png(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height);

}  // namespace gen_context
