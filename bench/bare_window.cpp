// The yardstick of the window benchmark: the least a WebKitGTK program needs to show the page — one
// fixed-size window, one web view, the page's index.html loaded from a folder given as the only argument.
// Prints the same line as the program's benchmark build once the page has loaded.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fputs("ktc-bench: page loaded\n", stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <page folder>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  const auto index = std::filesystem::absolute(argv[1]) / "index.html";
  gchar* uri = g_filename_to_uri(index.c_str(), nullptr, nullptr);
  if (!uri) {
    std::fprintf(stderr, "not a usable path: %s\n", index.c_str());
    return 2;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK window");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new();
  gtk_widget_set_size_request(view, 380, 560);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
