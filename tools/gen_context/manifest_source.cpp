/*
 * Reads the JSON application manifest and turns it into the body of a C++ function that fills an
 * EmbeddedManifest. Each section goes through an ObjectReader, which checks a key's type, appends
 * an assignment for it to one shared source string and records the key as seen. Its done() then
 * rejects any key that was not read. read_manifest reads the sections in a fixed order and
 * collects the version and the resolved asset paths beside the source. Every BuildError is raised
 * again with the manifest's file name in front.
 */
#include "manifest_source.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "build_error.h"
#include "cpp_source.h"

namespace gen_context {

namespace {

using nlohmann::json;

/// Reads one object of the manifest and writes an assignment per key into `cpp`.
class ObjectReader {
 public:
  // The reader keeps references to the JSON object and the output string, so both must outlive it;
  // a value that is not an object fails at once with its path.
  ObjectReader(const json& object, std::string path, std::string target, std::string& cpp)
      : object_(object), path_(std::move(path)), target_(std::move(target)), cpp_(cpp) {
    if (!object_.is_object()) fail(path_, "expected an object");
  }

  // Returns the text as well, for callers that need it beyond the generated assignment, such as
  // the version and the page folder.
  std::string text(const std::string& key, const std::string& field) {
    const json& v = take(key, json::value_t::string, "a text");
    assign(field, string_literal(v.get<std::string>()));
    return v.get<std::string>();
  }

  // The key must still be present, since at() fails on a missing key; a null value writes no
  // assignment at all.
  void optional_text(const std::string& key, const std::string& field) {
    const json& v = at(key);
    if (v.is_null()) return;
    if (!v.is_string()) fail(path_ + "." + key, "expected a text or null");
    assign(field, "std::string(" + string_literal(v.get<std::string>()) + ")");
  }

  void flag(const std::string& key, const std::string& field) {
    assign(field, take(key, json::value_t::boolean, "true or false").get<bool>() ? "true" : "false");
  }

  void size(const std::string& key, const std::string& field) {
    const json& v = at(key);
    // The type is checked before get<long long>(), so a fraction or a text is refused rather than
    // read; 0 and 100001 fail, 800 passes.
    if (!v.is_number_integer() || v.get<long long>() <= 0 || v.get<long long>() > 100000) {
      fail(path_ + "." + key, "expected a positive whole number of pixels");
    }
    assign(field, std::to_string(v.get<long long>()));
  }

  // Each entry is followed by ", ", so ["a","b"] becomes {"a", "b", } and an empty list becomes
  // {}, both valid initializers.
  std::vector<std::string> text_list(const std::string& key, const std::string& field) {
    const json& v = take(key, json::value_t::array, "a list of texts");
    std::vector<std::string> out;
    std::string list = "{";
    for (const json& item : v) {
      if (!item.is_string()) fail(path_ + "." + key, "expected a list of texts");
      out.push_back(item.get<std::string>());
      list += string_literal(out.back()) + ", ";
    }
    assign(field, list + "}");
    return out;
  }

  // Marks the key as seen for done(); a failed type check afterwards throws, so a wrongly typed
  // key never counts as read.
  const json& at(const std::string& key) {
    if (!object_.contains(key)) fail(path_ + "." + key, "missing");
    seen_.insert(key);
    return object_.at(key);
  }

  /// Every key of the object must have been read.
  void done() {
    // nlohmann's default object keeps its keys sorted, so the first unknown key in byte order is
    // the one reported.
    for (const auto& [key, value] : object_.items()) {
      if (!seen_.contains(key)) fail(path_ + "." + key, "not a setting of the manifest");
    }
  }

  // Static, so read_manifest can report checks it makes outside a reader in the same form.
  [[noreturn]] static void fail(const std::string& where, const std::string& what) {
    throw BuildError(where + ": " + what);
  }

 private:
  // The type must match exactly; for example, an integer given for a flag is refused.
  const json& take(const std::string& key, json::value_t type, const char* expected) {
    const json& v = at(key);
    if (v.type() != type) fail(path_ + "." + key, std::string("expected ") + expected);
    return v;
  }

  // For example, target "e.manifest.window" and field "width" give the line "
  // e.manifest.window.width = 800;".
  void assign(const std::string& field, const std::string& value) {
    cpp_ += "  " + target_ + "." + field + " = " + value + ";\n";
  }

  const json& object_;
  std::string path_;
  std::string target_;
  std::string& cpp_;
  std::set<std::string> seen_;
};

}  // namespace

ManifestSource read_manifest(const std::filesystem::path& manifest_file) {
  std::ifstream in(manifest_file, std::ios::binary);
  if (!in) throw BuildError(manifest_file.string() + ": cannot read the application manifest");
  // With exceptions turned off, a syntax error yields a discarded value, which becomes a
  // BuildError naming the file instead of a JSON exception.
  json root = json::parse(in, nullptr, false);
  if (root.is_discarded()) throw BuildError(manifest_file.string() + ": not valid JSON");

  // Paths in the manifest are taken relative to its folder; an absolute path replaces the base
  // when joined with /.
  const std::filesystem::path base = manifest_file.parent_path();
  ManifestSource out;
  std::string& cpp = out.cpp;
  // The readers append their assignments after this opening, in the order the keys are read below.
  cpp += "context::EmbeddedManifest context::embedded_manifest() {\n  EmbeddedManifest e;\n";
  try {
    // The top reader's target is the local "e" itself, so its fields spell out their full path, as
    // global_bridge does.
    ObjectReader top(root, "manifest", "e", cpp);

    ObjectReader identity(top.at("identity"), "identity", "e.manifest.identity", cpp);
    for (const char* key : {"product_name", "package_name", "description", "authors"}) identity.text(key, key);
    out.version = identity.text("version", "version");
    // It is also written into the executable's version note as an assembler string.
    if (out.version.empty() || out.version.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"
                                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ.+-") != std::string::npos) {
      // Thrown inside the try, so it too ends up with the file name in front.
      ObjectReader::fail("identity.version", "expected a semantic version");
    }
    // done() must follow every read of a section, or the keys read after it would be reported as
    // unknown.
    identity.done();

    ObjectReader window(top.at("window"), "window", "e.manifest.window", cpp);
    for (const char* key : {"label", "url", "title"}) window.text(key, key);
    window.size("width", "width");
    window.size("height", "height");
    for (const char* key :
         {"center", "resizable", "maximizable", "minimizable", "closable", "visible", "focus", "decorations",
          "fullscreen", "maximized", "transparent", "always_on_top", "always_on_bottom", "visible_on_all_workspaces",
          "skip_taskbar", "content_protected", "shadow"}) {
      window.flag(key, key);
    }
    window.done();

    ObjectReader tray(top.at("tray"), "tray", "e.manifest.tray", cpp);
    tray.text("id", "id");
    // The icon is a path, not a setting: it is read through at() so that it counts as seen, and
    // the image is then assigned from a generated function.
    const json& icon = tray.at("icon");
    if (!icon.is_string()) ObjectReader::fail("tray.icon", "expected a text");
    out.tray_icon = base / icon.get<std::string>();
    cpp += "  e.manifest.tray.image = embedded_tray_image();\n";
    tray.flag("icon_as_template", "icon_as_template");
    tray.optional_text("title", "title");
    tray.text("tooltip", "tooltip");
    tray.flag("menu_on_left_click", "menu_on_left_click");
    tray.done();

    ObjectReader security(top.at("security"), "security", "e.manifest.security", cpp);
    security.optional_text("csp", "csp");
    security.flag("freeze_prototype", "freeze_prototype");
    security.flag("asset_protocol", "asset_protocol");
    security.text_list("asset_scope", "asset_scope");
    security.flag("isolation", "isolation");
    security.done();

    top.flag("global_bridge", "manifest.global_bridge");

    ObjectReader bundle(top.at("bundle"), "bundle", "e.manifest.bundle", cpp);
    out.page_folder = base / bundle.text("frontend_dist", "frontend_dist");
    auto icons = bundle.text_list("icons", "icons");
    // Raised before front() is called, so an empty list never reaches front().
    if (icons.empty()) ObjectReader::fail("bundle.icons", "the first icon is the window icon; none is listed");
    out.window_icon = base / icons.front();
    bundle.text_list("external_bin", "external_bin");
    bundle.done();

    // Target "e" puts the endpoint paths on the EmbeddedManifest itself, outside e.manifest.
    ObjectReader updater(top.at("updater"), "updater", "e", cpp);
    updater.text_list("endpoint_paths", "updater_endpoint_paths");
    updater.done();

    // Runs last, because each section is marked seen only when top.at() reads it.
    top.done();
  } catch (const BuildError& e) {
    // For example, "app.json: window.width: expected a positive whole number of pixels".
    throw BuildError(manifest_file.string() + ": " + e.what());
  }
  // The closing is written only when every check has passed.
  cpp += "  return e;\n}\n";
  return out;
}

}  // namespace gen_context
