#pragma once
// The window "main": a fixed-size, titled, centred GTK window holding one web view that shows the embedded
// page through the program's own scheme and carries the script bridge. Closing it only hides it. GTK thread
// only; the program never destroys it.

#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "context/app_context.h"
#include "shell/bridge/bridge.h"

namespace shell {

class MainWindow {
 public:
  /// Creates the window from the manifest's declaration (shown when it says visible) and loads its page.
  /// `automation`: the view may be driven by WebDriver; `page_dir`: a folder of pages served in place of the
  /// embedded ones (both for the test-only executable).
  MainWindow(const context::AppContext& ctx, CallHandler on_call, bool automation, const std::string& page_dir = {});
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  MainWindow(MainWindow&&) = delete;
  MainWindow& operator=(MainWindow&&) = delete;

  const std::string& label() const;
  GtkWindow* window() const;
  WebKitWebView* view() const;
  Bridge& bridge() const;

  /// Shows the window and gives it the keyboard focus (brings it to the front when shown already).
  void show_and_focus() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
