/*
 * Decodes a PNG file of the expected size into packed 8-bit RGBA pixels using libpng's simplified
 * API, reading the header first to check the size before decoding.
 */
#include "png_rgba.h"

#include <png.h>

#include <string>

#include "build_error.h"

namespace gen_context {

Rgba decode_png(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) {
    throw BuildError(file.string() + ": not a readable PNG image (" + image.message + ")");
  }
  if (image.width != width || image.height != height) {
    std::string found = std::to_string(image.width) + " x " + std::to_string(image.height);
    // The header read left the image open, so it is released before throwing.
    png_image_free(&image);
    throw BuildError(file.string() + ": the image is " + found + " pixels; it must be " + std::to_string(width) +
                     " x " + std::to_string(height));
  }
  // The format is set before sizing the buffer, so PNG_IMAGE_SIZE counts four bytes per pixel: 16
  // x 16 gives 1024 bytes.
  image.format = PNG_FORMAT_RGBA;
  Rgba out{width, height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  // A row stride of 0 asks for tightly packed rows running from the top.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    throw BuildError(file.string() + ": cannot decode the PNG image (" + image.message + ")");
  }
  return out;
}

}  // namespace gen_context
