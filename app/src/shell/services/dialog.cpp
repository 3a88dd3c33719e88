/*
 * Native GTK dialogs that return at once and report through a signal handler.
 */
#include "shell/services/dialog.h"

namespace shell {

void show_message(GtkWindow* parent, const std::string& title, const std::string& message, GtkMessageType type) {
  // The "%s" format keeps any percent sign in the message from being read as a printf directive.
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_OK, "%s",
                                          message.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  // Any response, OK or closing, destroys the box, so it needs no owner.
  g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(box);
}

void choose_files(GtkWindow* parent, const ChooserRequest& request,
                  std::function<void(std::vector<std::string>)> done) {
  const bool save = request.action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(request.title.c_str(), parent, request.action,
                                                              save ? "_Save" : "_Select", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  // A save chooser always picks one file, whatever the request asks.
  gtk_file_chooser_set_select_multiple(fc, request.multiple && !save);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  const std::string start = request.start.empty() ? g_get_home_dir() : request.start;
  // When saving with a start path, only its base name is set as the proposed name; otherwise the
  // start, or the home folder when empty, is the opening folder.
  if (save && !request.start.empty()) {
    char* name = g_path_get_basename(start.c_str());
    gtk_file_chooser_set_current_name(fc, name);
    g_free(name);
  } else {
    gtk_file_chooser_set_current_folder(fc, start.c_str());
  }

  // Signal user data is a raw pointer, so the callback lives on the heap and the response handler
  // deletes it after calling it.
  auto* heap = new std::function<void(std::vector<std::string>)>(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* callback = static_cast<std::function<void(std::vector<std::string>)>*>(data);
                     std::vector<std::string> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // The returned list and each file name in it are owned by the caller, so
                       // both are freed after copying.
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       for (GSList* f = files; f; f = f->next) {
                         chosen.emplace_back(static_cast<char*>(f->data));
                         g_free(f->data);
                       }
                       g_slist_free(files);
                     }
                     (*callback)(std::move(chosen));
                     delete callback;
                     // Drops the reference gtk_file_chooser_native_new returned, ending the
                     // chooser.
                     g_object_unref(dialog);
                   }),
                   heap);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace shell
