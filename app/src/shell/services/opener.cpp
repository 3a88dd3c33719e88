/*
 * Opens paths and addresses through GIO's default handlers and reveals items through the session's
 * file manager interface. Paths are always turned into file URIs before launching, and addresses
 * are passed on as given. The bus calls and launches are synchronous, which is why callers keep
 * them off the GTK thread.
 */
#include "shell/services/opener.h"

#include <gio/gio.h>

#include <filesystem>

#include "shell/main_thread.h"

namespace shell {
namespace {

// GIO makes a relative path absolute against the working folder and escapes it; a null URI gives
// an empty string.
std::string path_uri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string out = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return out;
}

util::Status launch_default(const std::string& uri, const std::string& what) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // GIO's message is used when it gives one; otherwise a fallback naming the path or address.
    std::string text = error ? error->message : "cannot open " + what;
    if (error) g_error_free(error);
    return util::Error{text};
  }
  return {};
}

// org.freedesktop.FileManager1.ShowItems, when a file manager offers it on the session bus. Its answer
// only says the request was taken.
bool show_item_in_file_manager(const std::string& path) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool shown = false;
  // Checking for an owner first means the file manager name is not called when nobody serves it;
  // the check waits at most 2 seconds and a failed check counts as no owner.
  GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.FileManager1"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean has_owner = FALSE;
  if (owner) {
    g_variant_get(owner, "(b)", &has_owner);
    g_variant_unref(owner);
  }
  if (has_owner) {
    const std::string uri = path_uri(path);
    const char* uris[] = {uri.c_str(), nullptr};
    // The empty second argument is the startup id; the call waits up to 5 seconds, and any reply
    // at all counts as shown.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      shown = true;
      g_variant_unref(reply);
    }
  }
  g_object_unref(bus);
  return shown;
}

}  // namespace

util::Status open_address(const std::string& url) { return launch_default(url, url); }

util::Status open_local_path(const std::string& path) { return launch_default(path_uri(path), path); }

void open_in_background(const std::string& url) {
  // The worker owns its copy of the address; the outcome is ignored.
  run_detached([url] { (void)open_address(url); });
}

util::Status reveal_in_folder(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path item(path);
  // Relative paths are refused before any bus or file work.
  if (!item.is_absolute()) return util::Error{"an absolute path is required"};
  if (show_item_in_file_manager(path)) return {};
  std::error_code ec;
  const fs::path folder = item.parent_path();
  // The fallback opens the parent folder only when it exists as a folder, so no file is ever
  // launched from here.
  if (!fs::is_directory(folder, ec))
    return util::Error{"cannot show " + path + ": " + folder.string() + " is not an existing folder"};
  return open_local_path(folder.string());
}

}  // namespace shell
