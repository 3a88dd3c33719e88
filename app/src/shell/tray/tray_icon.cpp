#include "shell/tray/tray_icon.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>
#include <vector>

namespace shell {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// How often an icon without its link to a watcher that is there looks again. The link takes a round trip or
// two on the bus; this is a bound on a lost one, not a measure of speed.
constexpr guint kLinkCheckSeconds = 10;

}  // namespace

// Ayatana opens its own bus connection and, apart from it, watches the status-bar watcher's name; once the
// name is there it builds its proxy of the watcher from that connection and registers the icon through it.
// When the name's answer comes first (a loaded machine), the proxy is never built (GLib logs a critical about
// the missing connection) and the icon never registers, until the watcher itself restarts. So each icon
// watches the watcher too: while it has no link to a watcher that is there, it registers the library's item
// with the watcher itself, once the item answers on the bus. A watcher takes a repeated registration of the
// same item as one.
struct TrayIcon::Impl {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::function<void(std::string_view)> on_choose;
  std::vector<std::string> ids;  // outlive the menu items that point at them
  std::string item_path;
  GDBusConnection* bus = nullptr;
  guint link_check = 0;
  bool registered_here = false;

  bool linked() const {
    gboolean connected = FALSE;
    g_object_get(indicator, "connected", &connected, nullptr);
    return connected == TRUE || registered_here;
  }

  // The program keeps its icons to its end, so the callbacks below never outlive `this`.
  void watch_the_watcher() {
    // Without a session bus Ayatana falls back on its own; there is nothing to watch then.
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    g_bus_watch_name_on_connection(
        bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
          auto* self = static_cast<Impl*>(data);
          if (self->link_check == 0) self->link_check = g_timeout_add_seconds(kLinkCheckSeconds, check_link, self);
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
          // A watcher that comes back gets the icon from the library itself.
          auto* self = static_cast<Impl*>(data);
          if (self->link_check) g_source_remove(self->link_check);
          self->link_check = 0;
          self->registered_here = false;
        },
        this, nullptr);
  }

  static gboolean check_link(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->linked()) {
      self->link_check = 0;
      return G_SOURCE_REMOVE;
    }
    // The item answers once the library has put it on the bus; only then is it worth naming to the watcher.
    g_dbus_connection_call(self->bus, g_dbus_connection_get_unique_name(self->bus), self->item_path.c_str(),
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, item_answered, self);
    return G_SOURCE_CONTINUE;
  }

  static void item_answered(GObject* bus, GAsyncResult* result, gpointer data) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    if (!reply) return;
    g_variant_unref(reply);
    auto* self = static_cast<Impl*>(data);
    g_dbus_connection_call(self->bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", self->item_path.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, registered, self);
  }

  static void registered(GObject* bus, GAsyncResult* result, gpointer data) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    if (!reply) return;
    g_variant_unref(reply);
    static_cast<Impl*>(data)->registered_here = true;
  }
};

// Ayatana's object path of the item `id`: its fixed prefix and the id with every character but letters and
// digits made '_'.
std::string item_path_of(const std::string& id) {
  std::string clean = id;
  for (char& c : clean)
    if (!g_ascii_isalnum(c)) c = '_';
  return "/org/ayatana/NotificationItem/" + clean;
}

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TrayIcon::~TrayIcon() = default;

util::Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const std::string& id, const context::Image& image,
                                                         const std::string& tooltip,
                                                         const std::filesystem::path& icon_dir,
                                                         std::span<const TrayEntry> entries,
                                                         std::function<void(std::string_view)> on_choose) {
  if (image.width == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return util::Error{"tray icon " + id + ": no image"};
  // The status bar takes images by file name, so the pixels go to a PNG in the icon folder.
  const std::string icon_name = "ktc-" + id;
  const auto file = icon_dir / (icon_name + ".png");
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(image.width), static_cast<int>(image.height),
                                               static_cast<int>(image.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = "tray icon " + id + ": " + (error ? error->message : "cannot write " + file.string());
    if (error) g_error_free(error);
    return util::Error{text};
  }

  auto impl = std::make_unique<Impl>();
  impl->on_choose = std::move(on_choose);
  impl->item_path = item_path_of(id);
  // The bus is opened before the first indicator, which then finds it ready and seldom loses the race.
  impl->watch_the_watcher();
  impl->indicator = app_indicator_new_with_path(id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                icon_dir.c_str());
  app_indicator_set_title(impl->indicator, tooltip.c_str());
  impl->menu = gtk_menu_new();
  impl->ids.reserve(entries.size());
  for (const auto& entry : entries) {
    GtkWidget* item;
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      impl->ids.emplace_back(entry.id);
      g_object_set_data(G_OBJECT(item), "ktc-impl", impl.get());
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer data) {
                         auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(it), "ktc-impl"));
                         self->on_choose(*static_cast<const std::string*>(data));
                       }),
                       &impl->ids.back());
    }
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), item);
  }
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(impl)));
}

}  // namespace shell
