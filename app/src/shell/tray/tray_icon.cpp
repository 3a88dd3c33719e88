#include "shell/tray/tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace shell {

struct TrayIcon::Impl {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::function<void(std::string_view)> on_choose;
  std::vector<std::string> ids;  // outlive the menu items that point at them
};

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
