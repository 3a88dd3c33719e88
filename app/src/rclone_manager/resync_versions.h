#pragma once
// Keeping every version on a pass that rebuilds the tool's listings (--resync). Such a pass copies the local
// file over the server's wherever the two differ by size or time: at the first sync of a folder pair that
// replaces a server file with another local one, and after a critical error of the tool it replaces a
// colleague's edit waiting on the server with an older local copy. Before that pass the engine moves each
// server file whose content differs from the local one to its conflict name (conflict_name.h); the pass then
// copies it to the local side, so both versions end up on both sides. A file whose content is equal on both
// sides makes no copy, whatever its times.

#include <string>
#include <vector>

#include "rclone_manager/side_command.h"
#include "rclone_manager/side_listing.h"
#include "util/result.h"

namespace rclone_manager {

/// Files on both sides that the pass would copy over the server's, sorted by path.
struct VersionCheck {
  /// Their content differs for certain: the sizes differ.
  std::vector<std::string> differing;
  /// Same size (or a size unknown) but times a second or more apart (or unknown): only their content tells.
  std::vector<std::string> to_compare;
};

/// The files listed on both sides that the pass would overwrite on the server. Times less than a second
/// apart count as equal, as they do for the pass: the server keeps whole seconds.
VersionCheck check_versions(const std::vector<ListedFile>& local, const std::vector<ListedFile>& server);

/// `<tool> check --download <path1> <path2> --files-from-raw - --match - <backend options>`: reads both
/// sides of the files named on its standard input, one a line, and prints the names of those whose content
/// is equal.
std::vector<std::string> compare_argv(const PassSides& sides);

/// `<tool> moveto <path2>/<from> <path2>/<to> <backend options>`: a move within the server.
std::vector<std::string> keep_aside_argv(const PassSides& sides, const std::string& from, const std::string& to);

/// Before a --resync pass with `bisync_argv`: lists both sides (only the server when it holds no file; a
/// server that cannot be listed gets the remote folder made, `create_remote_folder`, and is listed again),
/// compares the content of the files `check_versions` leaves open, and moves each server file whose content
/// differs, or could not be compared, to its conflict name, never onto a name either side holds. Each kept
/// copy is noted in "sync.log". Fails with the reason, also logged, when a side cannot be listed or a move
/// fails: the pass must not run then. Blocks until the tool's runs have ended.
util::Status keep_server_versions(const std::vector<std::string>& bisync_argv);

}  // namespace rclone_manager
