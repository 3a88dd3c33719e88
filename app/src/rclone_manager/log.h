#pragma once
// "sync.log" in the application data folder: append-only, never read by the program.

#include <string_view>

namespace rclone_manager::log {

/// Appends "[YYYY-MM-DD HH:MM:SS] text" to "sync.log" in the data folder; never fails. Entries of two
/// threads writing at once stay whole.
void append(std::string_view text);

}  // namespace rclone_manager::log
