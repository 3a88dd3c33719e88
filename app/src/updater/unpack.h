#pragma once
// Unpacks an update package (a gzip-compressed tar archive of the program folder) into a new folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace updater {

/// How much a package may unpack to, checked entry by entry as its headers arrive, so that a package built
/// to fill the disk (a few kilobytes of gzip that expand to gigabytes) stops before its data is written.
struct UnpackBounds {
  /// Sum of the sizes the entries announce; never more than the space free for an unprivileged user on
  /// the destination's file system when unpacking starts.
  std::uint64_t max_total_bytes = std::uint64_t{1} << 30;
  std::size_t max_entries = 20'000;
  /// Of an entry's name inside the package, and of a link's target.
  std::size_t max_path_bytes = 1024;
};

/// Creates `destination` (which must not exist yet; its parent must) and unpacks `package` into it. Only
/// folders, regular files, symbolic links and hard links are accepted; an entry whose name is absolute or
/// holds "..", a hard link to such a name, and a symbolic link that leads out of `destination` (by its text
/// or through other links) refuse the whole package. Owners are not restored, nor set-id bits; the file
/// modes otherwise are. Past a bound the package is refused with a text naming the bound. Every failed write
/// fails the whole unpacking with the system's reason (a full disk among them), also where libarchive only
/// warns. On failure `destination` may hold part of the package: the caller removes it.
util::Status unpack_package(std::string_view package, const std::filesystem::path& destination,
                            const UnpackBounds& bounds = {});

}  // namespace updater
