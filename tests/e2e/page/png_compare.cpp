/*
 * Decodes a screenshot and a stored reference into 8-bit RGBA with libpng's simplified API and
 * compares them pixel by pixel. A pixel counts as differing when any channel is more than 48
 * apart. More than 1 % of pixels differing, or a size mismatch, fails the test and writes the
 * screenshot into the working folder.
 */
#include "png_compare.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/temp_dir.h"

namespace e2e {

namespace {

struct Pixels {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

bool decode(const std::string& png, Pixels& out) {
  png_image image;
  // The simplified API needs the struct zeroed apart from its version before begin_read.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  // Set after begin_read, so finish_read converts whatever the file holds into RGBA;
  // PNG_IMAGE_SIZE is then width*height*4, with stride 0 meaning packed rows.
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace

::testing::AssertionResult matches_reference(const std::string& png, const std::filesystem::path& reference) {
  const char* update = std::getenv("KTC_UPDATE_REFERENCES");
  // Only the exact value "1" rewrites the reference; any other value compares.
  if (update != nullptr && std::string(update) == "1") {
    testing_support::write_file(reference, png);
    return ::testing::AssertionSuccess();
  }
  Pixels actual, expected;
  if (!decode(png, actual)) return ::testing::AssertionFailure() << "the screenshot is not a PNG";
  // A missing reference reads as empty bytes, which fail to decode and land here.
  if (!decode(testing_support::read_file(reference), expected)) {
    return ::testing::AssertionFailure() << "no readable reference " << reference;
  }
  auto keep = [&] {
    // Into the test's working folder (the build tree), never the source tree.
    auto kept = std::filesystem::current_path() / (reference.stem().string() + ".actual.png");
    testing_support::write_file(kept, png);
    return kept;
  };
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", reference "
                                         << expected.width << "x" << expected.height << "; kept " << keep();
  }
  size_t differing = 0;
  // The break counts each pixel once, however many of its channels differ.
  for (size_t i = 0; i < actual.rgba.size(); i += 4) {
    for (size_t c = 0; c < 4; ++c) {
      if (std::abs(int(actual.rgba[i + c]) - int(expected.rgba[i + c])) > 48) {
        ++differing;
        break;
      }
    }
  }
  const size_t pixels = actual.rgba.size() / 4;
  // The 1 % rule in integers: 1280x1024 is 1,310,720 pixels, so 13,107 differing pass (1,310,700
  // is not greater) and 13,108 fail. An image with no pixels always passes.
  if (differing * 100 > pixels) {
    return ::testing::AssertionFailure() << differing << " of " << pixels << " pixels differ from " << reference
                                         << "; kept " << keep();
  }
  return ::testing::AssertionSuccess() << differing << " pixels differ";
}

}  // namespace e2e
