#pragma once
// Native dialogs. GTK thread only; each returns at once and reports later.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace shell {

/// A message box with an OK button, not modal; closes itself.
void show_message(GtkWindow* parent, const std::string& title, const std::string& message, GtkMessageType type);

struct ChooserRequest {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title;
  bool multiple = false;
  /// Folder (or, when saving, file) the chooser starts in; the home folder when empty.
  std::string start;
};

/// A file or folder chooser; `done` gets the chosen paths, empty when cancelled, exactly once.
void choose_files(GtkWindow* parent, const ChooserRequest& request,
                  std::function<void(std::vector<std::string>)> done);

}  // namespace shell
