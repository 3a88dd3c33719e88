#pragma once
// The fixed description of the application that the desktop shell is built from: identity, the one window,
// the declared tray icon, the security settings, the embedded page files, the decoded images, the updater's
// settings and the permission grant. Built once at start on a thread of its own and only read afterwards.
// No GUI header: the shell turns these plain values into windows and icons.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/permission_grant.h"
#include "util/result.h"
#include "util/semver.h"

namespace context {

/// 8-bit RGBA pixels, 4 bytes per pixel, rows from the top; the bytes live as long as the program.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

/// One file of the page folder, stored Brotli-compressed in the executable.
struct PageFile {
  std::string_view key;           // "/index.html", "/app.js", ...
  std::string_view content_type;  // "text/html", "text/javascript", ...
  std::span<const std::uint8_t> brotli;
};

struct PageFiles {
  /// Sorted by key (byte order).
  std::span<const PageFile> files;
  /// The SHA-256 hash source of the plain "app.js": "'sha256-<base64>'", 53 characters; empty when the page
  /// folder held no "app.js" at build time.
  std::string_view script_hash;
};

/// The table embedded when the program was built.
PageFiles embedded_page_files();

/// The plain bytes of the file stored under `key`, decompressed on every call (nothing is cached); none for
/// a key that is not in the table (matched whole, byte for byte) or whose stored bytes are not one whole Brotli
/// stream. Any thread.
std::optional<std::string> read_page_file(const PageFiles& files, std::string_view key);

struct Identity {
  std::string product_name;
  std::string version;  // "0.1.4"
  std::string identifier;
  std::string package_name;
  std::string description;
  std::string authors;
};

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the embedded table, "index.html"
  std::string title;
  int width = 0;   // page area, logical pixels
  int height = 0;
  bool center = true;
  bool resizable = false;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool shadow = true;
};

struct TrayConfig {
  std::string id;  // "main"
  Image image;     // the decoded "icons/icon.png"
  bool icon_as_template = true;
  std::optional<std::string> title;
  std::string tooltip;
  bool menu_on_left_click = true;
};

struct SecuritySettings {
  std::optional<std::string> csp;
  bool freeze_prototype = false;
  bool asset_protocol = false;
  std::vector<std::string> asset_scope;
  bool isolation = false;
};

struct BundleSettings {
  std::string frontend_dist;              // "../ui"
  std::vector<std::string> icons;         // in manifest order
  std::vector<std::string> external_bin;  // "bin/rclone"
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // API_BASE + "/download/updater/latest.json"
  std::string pubkey;                  // base64 of a minisign public-key file
};

struct PackageInfo {
  std::string name;
  util::SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Manifest {
  Identity identity;
  WindowConfig window;
  TrayConfig tray;
  SecuritySettings security;
  bool global_bridge = true;
  BundleSettings bundle;
  UpdaterSettings updater;
};

struct AppContext {
  Manifest manifest;
  PageFiles page_files;
  Image default_window_icon;  // 32 x 32, the first bundle icon
  Image tray_image;           // 256 x 256
  PackageInfo package;
  PermissionGrant grant;
};

/// Assembles the context from the manifest fixed at build time, the deployment settings in force (identifier,
/// updater address and key) and `page_files`. Fails only when the version is not a semantic version.
util::Result<AppContext> build_app_context(PageFiles page_files);

}  // namespace context
