#pragma once
// One status-bar icon (a StatusNotifierItem through Ayatana AppIndicator) with an image, a title shown as its
// tooltip, and a menu. GTK thread only; kept for the life of the program.

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "context/app_context.h"
#include "shell/tray/tray_menu.h"
#include "util/result.h"

namespace shell {

class TrayIcon {
 public:
  /// `icon_dir`: a folder only this user can open, where the image is written for the status bar to read.
  /// `entries` may be empty: the icon still gets an (empty) menu, without which it never registers.
  /// `on_choose` receives the id of the entry chosen. Fails when the image cannot be written.
  static util::Result<std::unique_ptr<TrayIcon>> create(const std::string& id, const context::Image& image,
                                                        const std::string& tooltip,
                                                        const std::filesystem::path& icon_dir,
                                                        std::span<const TrayEntry> entries,
                                                        std::function<void(std::string_view)> on_choose);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  TrayIcon(TrayIcon&&) = delete;
  TrayIcon& operator=(TrayIcon&&) = delete;

 private:
  struct Impl;
  explicit TrayIcon(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
