#pragma once
// One side of a pass as the tool sees it: the files it would sync there, named as the tool names them, with
// their sizes and modification times, and its folders. Listed by the tool itself, so that names, skipped entries (links) and
// times agree with what the pass does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rclone_manager/side_command.h"
#include "util/result.h"

namespace rclone_manager {

struct ListedFile {
  /// Relative to the side's root, "/"-separated.
  std::string path;
  /// Bytes; -1 when the side does not know.
  std::int64_t size = -1;
  /// What one side holds.
struct SideListing {
  std::vector<ListedFile> files;
  /// Every folder below the side's root, relative to it, "/"-separated.
  std::vector<std::string> folders;
};

/// Nanoseconds since 1970-01-01 UTC; none when the side gave no time that could be read.
  std::optional<std::int64_t> mod_time_ns;

  bool operator==(const ListedFile&) const = default;
};

/// What one side holds.
struct SideListing {
  std::vector<ListedFile> files;
  /// Every folder below the side's root, relative to it, "/"-separated.
  std::vector<std::string> folders;
};

/// Nanoseconds since 1970-01-01 UTC of an RFC 3339 time as the tool writes it ("2026-12-16T23:07:03Z",
/// "2026-12-16T23:07:03.359630292+01:00"); none for any other text.
std::optional<std::int64_t> rfc3339_nanoseconds(std::string_view text);

/// The files and folders of the tool's `lsjson` output (a JSON array of objects with "Path", "Size",
/// "ModTime" and "IsDir"). Fails when the text is not such an array.
util::Result<SideListing> parse_listing(std::string_view lsjson_output);

/// `<tool> lsjson -R --no-mimetype <side> <backend options>`.
std::vector<std::string> list_argv(const PassSides& sides, const std::string& side);

/// Runs `list_argv` and parses its answer. Blocks until the tool has ended; fails with the reason.
util::Result<SideListing> list_side(const PassSides& sides, const std::string& side);

}  // namespace rclone_manager
