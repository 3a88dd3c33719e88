// The build-time generator, run on fixture trees: what it must refuse stops the build with a message that
// names the fault, and what it may meet before the artwork exists still builds.

#include <gtest/gtest.h>
#include <png.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "rclone_manager/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_file;
using testing_support::write_file;

// Writes a width by height RGBA PNG filled with 0x80 bytes using libpng's simplified API, creating
// parent folders first. An ASSERT inside this void helper returns only from the helper, not from
// the calling test.
void write_png(const fs::path& file, std::uint32_t width, std::uint32_t height) {
  fs::create_directories(file.parent_path());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0x80);
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

/// A program folder "app/" with the real manifest and placeholder icons, and a page folder "ui/" beside it.
struct Tree {
  testing_support::TempDir dir;
  // Starts from the real manifest in the source tree, so each case differs from a good tree by the
  // one change it makes.
  json manifest = json::parse(read_file(fs::path(KTC_SOURCE_DIR) / "app/manifest.json"));
  std::string raw_manifest;  // written instead of `manifest` when not empty

  // Places the 32 x 32 window icon and the 256 x 256 tray icon that the generator checks, plus
  // three page files. One of them is nested and has a space and a quote in its name.
  Tree() {
    write_png(app() / "icons/32x32.png", 32, 32);
    write_png(app() / "icons/icon.png", 256, 256);
    fs::create_directories(dir / "ui/sub");
    write_file(dir / "ui/index.html", "<p>x</p>");
    write_file(dir / "ui/app.js", "1;");
    write_file(dir / "ui/sub/a b\"c.txt", "x");
  }
  fs::path app() const { return dir / "app"; }
};

struct Outcome {
  int status = -1;
  std::string err;
  std::string cpp;
};

// Writes the manifest (raw text if set), runs the generator binary with the manifest path and the
// output path, and appends every line it prints on either stream to err. It then reads back the
// output file.
Outcome generate(Tree& tree) {
  write_file(tree.app() / "manifest.json", tree.raw_manifest.empty() ? tree.manifest.dump(2) : tree.raw_manifest);
  const fs::path out = tree.dir / "out.cpp";
  Outcome o;
  auto run = rclone_manager::run_child({KTC_GEN_CONTEXT, (tree.app() / "manifest.json").string(), out.string()},
                                       [&](rclone_manager::Stream, const std::string& line) { o.err += line + "\n"; });
  EXPECT_EQ(run.start_error, 0);
  // A run ended by a signal rather than a normal exit counts as status -1, which no case expects.
  o.status = WIFEXITED(run.wait_status) ? WEXITSTATUS(run.wait_status) : -1;
  o.cpp = read_file(out);
  return o;
}

struct Case {
  const char* name;
  std::function<void(Tree&)> change;
  int status;
  std::vector<std::string> said;  // pieces of the message on standard error
};

TEST(GenContext, RefusesFaultsAndToleratesMissingArtwork) {
  // Faults in the icons or the manifest must give exit status 1, with the path, key or sizes named
  // on standard error. Missing icons or a missing page folder still build, the icons with a
  // warning.
  const Case cases[] = {
      {"a good tree", [](Tree&) {}, 0, {}},
      {"tray icon of another size",
       [](Tree& t) { write_png(t.app() / "icons/icon.png", 128, 128); },
       1,
       {"icons/icon.png", "128 x 128", "256 x 256"}},
      {"window icon not square",
       [](Tree& t) { write_png(t.app() / "icons/32x32.png", 32, 16); },
       1,
       {"icons/32x32.png", "32 x 16"}},
      {"window icon not a PNG",
       [](Tree& t) { write_file(t.app() / "icons/32x32.png", "GIF89a"); },
       1,
       {"icons/32x32.png", "not a readable PNG"}},
      {"misspelt setting",
       [](Tree& t) { t.manifest["window"]["resizeable"] = true; },
       1,
       {"window.resizeable: not a setting"}},
      {"missing setting", [](Tree& t) { t.manifest["window"].erase("title"); }, 1, {"window.title: missing"}},
      {"size as a text", [](Tree& t) { t.manifest["window"]["width"] = "380"; }, 1, {"window.width"}},
      {"no bundle icon", [](Tree& t) { t.manifest["bundle"]["icons"] = json::array(); }, 1, {"bundle.icons"}},
      {"manifest not JSON", [](Tree& t) { t.raw_manifest = "{"; }, 1, {"manifest.json"}},
      {"no artwork yet", [](Tree& t) { fs::remove_all(t.app() / "icons"); }, 0, {"warning", "icons/icon.png"}},
      {"no page folder", [](Tree& t) { fs::remove_all(t.dir / "ui"); }, 0, {}},
  };
  for (const auto& c : cases) {
    Tree tree;
    c.change(tree);
    const Outcome o = generate(tree);
    EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.err;
    for (const auto& piece : c.said) EXPECT_NE(o.err.find(piece), std::string::npos) << c.name << ": " << piece;
    // A success must produce the generated page-file accessor; a failure must leave no output
    // text, so a build step cannot take it as current.
    if (c.status == 0) {
      EXPECT_NE(o.cpp.find("embedded_page_files()"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(o.cpp, "") << c.name << ": a failed run must leave no output that looks up to date";
    }
  }
}

TEST(GenContext, KeysAreSortedPathsBelowThePageFolder) {
  Tree tree;
  const Outcome o = generate(tree);
  ASSERT_EQ(o.status, 0) << o.err;
  // Keys are file paths relative to ui with a leading slash, each followed by its content type.
  const auto app = o.cpp.find("{\"/app.js\", \"text/javascript\"");
  const auto index = o.cpp.find("{\"/index.html\", \"text/html\"");
  // The quote in the file name is written as an octal escape, so the generated source stays valid.
  const auto nested = o.cpp.find("{\"/sub/a b\\042c.txt\", \"text/plain\"");
  ASSERT_NE(app, std::string::npos);
  ASSERT_NE(index, std::string::npos);
  ASSERT_NE(nested, std::string::npos);
  // Byte order puts /app.js before /index.html before /sub/…, which is the sorted order the keys
  // must be in.
  EXPECT_LT(app, index);
  EXPECT_LT(index, nested);
  // The generated table is expected to be passed together with its count of three files.
  EXPECT_NE(o.cpp.find("kPageFiles, 3)"), std::string::npos);
}

}  // namespace
