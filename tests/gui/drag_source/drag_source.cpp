// A window titled "ktc drag source" whose whole area offers the file or link given as its argument for
// dragging, as a file manager or browser does; tests drag from it onto the program's window with xdotool.
// It prints what became of the drag: "drag-failed" when no window took the drop.

#include <gtk/gtk.h>

namespace {

const char* offered = nullptr;

void give_data(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  if (info == 0) {
    gchar* uris[] = {const_cast<gchar*>(offered), nullptr};
    gtk_selection_data_set_uris(data, uris);
  } else {
    gtk_selection_data_set_text(data, offered, -1);
  }
}

void report(GtkWidget*, GdkDragContext*, gpointer name) { g_print("%s\n", static_cast<const char*>(name)); }

gboolean report_failure(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
  g_print("drag-failed\n");
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  offered = argv[1];
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "ktc drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry targets[] = {{const_cast<char*>("text/uri-list"), 0, 0}, {const_cast<char*>("text/plain"), 0, 1}};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 2,
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE));
  g_signal_connect(area, "drag-data-get", G_CALLBACK(give_data), nullptr);
  g_signal_connect(area, "drag-begin", G_CALLBACK(report), const_cast<char*>("drag-begin"));
  g_signal_connect(area, "drag-end", G_CALLBACK(report), const_cast<char*>("drag-end"));
  g_signal_connect(area, "drag-failed", G_CALLBACK(report_failure), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
