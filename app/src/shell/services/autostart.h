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

/// What the entry starts for the running `executable`: when it lies in an installed program folder
/// "<prefix>/lib/korrin-tarvine-cloud/" and the launcher "<prefix>/bin/korrin-tarvine-cloud" exists, the
/// launcher (it puts back a program folder that an interrupted update left aside, and follows the folder
/// an update swaps in); otherwise, as for a copy run from its build folder, the executable itself.
std::filesystem::path autostart_program(const std::filesystem::path& executable);

/// The entry's text: launches `executable` with no arguments.
std::string autostart_entry(const std::string& name, const std::filesystem::path& executable);

/// Writes the entry (replacing it whole), removes it, or tells whether an entry that is not hidden exists.
util::Status enable_autostart(const std::string& identifier, const std::string& name,
                              const std::filesystem::path& executable);
util::Status disable_autostart(const std::string& identifier);
bool autostart_enabled(const std::string& identifier);

}  // namespace shell
