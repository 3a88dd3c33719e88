#pragma once
// Unpacks an update package (a gzip-compressed tar archive of the program folder) into a new folder.

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace updater {

/// Creates `destination` (which must not exist yet; its parent must) and unpacks `package` into it. Only
/// folders, regular files, symbolic links and hard links are accepted; an entry whose name is absolute or
/// holds "..", a hard link to such a name, and a symbolic link that leads out of `destination` (by its text
/// or through other links) refuse the whole package. Owners are not restored, nor set-id bits; the file
/// modes otherwise are. On failure `destination` may hold part of the package: the caller removes it.
util::Status unpack_package(std::string_view package, const std::filesystem::path& destination);

}  // namespace updater
