#pragma once
// Keeping every version on a pass that rebuilds the tool's listings (--resync). Such a pass copies the local
// file over the server's wherever the two differ by size or time: at the first sync of a folder pair that
// replaces a server file with another local one, and after a critical error of the tool it replaces a
// colleague's edit waiting on the server with an older local copy. Before that pass the engine moves each
// server file whose content differs from the local one to its conflict name (conflict_name.h); the pass then
// copies it to the local side, so both versions end up on both sides. A file whose content is equal on both
// sides makes no copy, whatever its times.
//
// Names are matched as the tool's copying matches them: two spellings of one name in different Unicode
// normalization are one file. Its listings compare them byte for byte, so such a pair must leave the step
// under one spelling, or the folder never converges.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rclone_manager/side_command.h"
#include "rclone_manager/side_listing.h"
#include "util/result.h"

namespace rclone_manager {

/// One file that both sides hold, by each side's spelling of its name.
struct FilePair {
  std::string local;
  std::string server;

  bool operator==(const FilePair&) const = default;
};

/// Files on both sides that the pass would copy over the server's, sorted by the server's name.
struct VersionCheck {
  /// Their content differs for certain: the sizes differ.
  std::vector<FilePair> differing;
  /// Same size (or a size unknown) but times a second or more apart (or unknown): only their content tells.
  std::vector<FilePair> to_compare;
  /// Same size and time, the names spelt differently: the server's takes the local spelling.
  std::vector<FilePair> respell;
};

/// The files listed on both sides that the pass would overwrite on the server, a server file matched with
/// the local file of the same name, else of the same name in normalization form C. Times less than a second
/// apart count as equal, as they do for the pass: the server keeps whole seconds.
VersionCheck check_versions(const std::vector<ListedFile>& local, const std::vector<ListedFile>& server);

/// A name that is a file on one side and a folder on the other (compared in normalization form C), the
/// first in order; none when there is no such name.
std::optional<std::string> file_folder_clash(const SideListing& local, const SideListing& server);

/// `<tool> moveto <path2>/<from> <path2>/<to> <backend options>`: a move within the server.
std::vector<std::string> keep_aside_argv(const PassSides& sides, const std::string& from, const std::string& to);

/// `<tool> copy <path2> <into> --include /<path, its wildcards escaped> <backend options>`: the server's
/// file found by listing it, for a name the server cannot be asked for directly.
std::vector<std::string> fetch_argv(const PassSides& sides, const std::string& path, const std::string& into);

/// Before a --resync pass with `bisync_argv`: lists both sides (only the server when it holds nothing; a
/// server that cannot be listed gets the remote folder made, `create_remote_folder`, and is listed again),
/// compares the content of the files `check_versions` leaves open, and moves each server file whose content
/// differs to its conflict name, never onto a name (file or folder, in any spelling) either side holds; a
/// file the server will not move is copied to the local side under that name instead, and one that cannot be
/// kept either way is named in "sync.log" and left to the pass. When it compared or moved anything, it lists
/// the server again and does the same for the files changed meanwhile. Each kept copy is noted in
/// "sync.log". Fails with the reason, also logged, when a side cannot be listed, a file could not be
/// compared, or a name is a file on one side and a folder on the other: the pass must not run then. Blocks
/// until the tool's runs have ended.
util::Status keep_server_versions(const std::vector<std::string>& bisync_argv);

/// The status message for an error text of `keep_server_versions` that names a file-folder clash:
/// "Sync error — "<path>" is a file on one side and a folder on the other"; none for any other text.
std::optional<std::string> clash_status_message(std::string_view error);

}  // namespace rclone_manager
