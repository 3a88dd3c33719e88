#pragma once
// Command bodies for the settings, the sync folder and the browser.

#include <optional>
#include <string>

#include "credential/storage_credential.h"
#include "commands/app_handle.h"
#include "config/settings.h"
#include "util/result.h"

namespace commands {

config::Settings get_settings();
std::optional<credential::StorageCredential> get_storage_credential();
util::Status choose_sync_folder(const std::string& path);
/// Blocks until the picker answers (no time limit); none on cancel, URL or a closed channel.
std::optional<std::string> pick_sync_folder(const AppHandle& app);
/// Shared with the tray's open-folder item.
util::Status open_sync_folder(const AppHandle& app);
util::Status open_web_app(const AppHandle& app);

}  // namespace commands
