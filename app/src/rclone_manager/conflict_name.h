#pragma once
// The one name under which a server version is kept beside the local file that keeps the original name:
// "report (server copy 2026-12-16 21-36).txt". It stays in the file's folder, keeps the extension, and fits
// the 255-byte limit of a name on common file systems, so that a long name converges instead of failing
// every pass.

#include <functional>
#include <string>
#include <string_view>

namespace rclone_manager {

/// Bytes a single name (one path component) may take.
inline constexpr std::size_t kMaxNameBytes = 255;

/// "YYYY-MM-DD HH-MM" of the local time now: the stamp of a conflict name.
std::string conflict_stamp();

/// The conflict name for `path` (relative, "/"-separated; only its last component changes):
/// "<stem> (server copy <stamp>)<extension>", with " 2", " 3", … after the stamp while `is_taken` says the
/// result is taken (the caller decides which spellings count as one name). The extension is the last "." and
/// what follows it, unless the name starts there or the extension leaves no room; the stem is cut on a
/// character boundary so that the name takes at most `kMaxNameBytes`.
std::string conflict_name(std::string_view path, std::string_view stamp,
                          const std::function<bool(const std::string&)>& is_taken);

}  // namespace rclone_manager
