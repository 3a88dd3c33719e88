#pragma once
// Stale locks of the tool. A pass that ends without the tool's own clean-up (killed, power lost) leaves its
// lock file in the tool's bisync work folder, and every later pass fails with "prior lock file found". The
// lock holds its owner's process id; once that process is gone the lock protects nothing and is removed.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace rclone_manager {

/// The lock file named by the tool's final line of a pass refused for a lock
/// ("YYYY/MM/DD HH:MM:SS Failed to bisync: prior lock file found: <path>"); none for any other line.
std::optional<std::filesystem::path> prior_lock_path(std::string_view line);

enum class LockOwner {
  /// No process has that id any more, or the one that has it has ended and waits to be reaped.
  gone,
  /// A process of another program has it (the id was reused).
  other_program,
  /// A live process of the tool: it may be a pass of another engine on the same pair.
  rclone,
  /// The process exists but what it runs cannot be read.
  unknown,
};

/// What process `pid` is now.
LockOwner lock_owner(pid_t pid);

/// Removes `lock` when it has the shape of the tool's lock file (an absolute path to a regular file named
/// "….lck" in a folder named "bisync", holding a process id) and its owner is `gone` or `other_program`;
/// anything else stays as it is. Logs what it found in "sync.log". True when the lock was removed.
bool remove_stale_lock(const std::filesystem::path& lock);

}  // namespace rclone_manager
