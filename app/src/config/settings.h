#pragma once
// The user's persistent choices, kept in "settings.json" in the application data folder. Handled by value:
// every user loads the file afresh, changes its fields and saves the whole record.

#include <filesystem>
#include <optional>
#include <string>

#include "json/json.h"
#include "util/result.h"

namespace config {

struct Settings {
  std::optional<std::string> remembered_username;
  std::optional<std::string> sync_folder;
  std::string remote_subpath;
  bool paused = false;
  bool autostart_enabled = true;
  bool folder_confirmed = false;

  bool operator==(const Settings&) const = default;

  /// The built-in defaults; `sync_folder` is the home folder joined with "Korrin Tarvine Cloud" (none
  /// without a home folder), computed anew on each call.
  static Settings default_();
  /// The stored record, or the whole default when the file is missing, unreadable or invalid. Never fails.
  static Settings load();
  /// Writes the pretty form to the settings file, replacing it atomically; the OS's error text on failure.
  util::Status save() const;
};

/// The compact form (the reply of `get_settings`); keys in declaration order, none as null.
json::Value to_json(const Settings& settings);

/// The application data folder, created with its parents on every call (failure ignored).
std::filesystem::path app_data_dir();

/// "settings.json" in the application data folder.
std::filesystem::path settings_path();

}  // namespace config
