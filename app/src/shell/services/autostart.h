#pragma once
// Start at login as an XDG autostart entry, "<config home>/autostart/<identifier>.desktop". The program
// never switches it on by itself; only the page's calls do. No GUI header; touches files: keep it off the
// GTK thread.

#include <filesystem>
#include <string>

#include "util/result.h"

namespace shell {

/// "$XDG_CONFIG_HOME/autostart/<identifier>.desktop" (config home defaulting to "~/.config").
std::filesystem::path autostart_entry_path(const std::string& identifier);

/// The entry's text: launches `executable` with no arguments.
std::string autostart_entry(const std::string& name, const std::filesystem::path& executable);

/// Writes the entry (replacing it whole), removes it, or tells whether an entry that is not hidden exists.
util::Status enable_autostart(const std::string& identifier, const std::string& name,
                              const std::filesystem::path& executable);
util::Status disable_autostart(const std::string& identifier);
bool autostart_enabled(const std::string& identifier);

}  // namespace shell
