#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace util {

/// Replaces `target` with a file holding `content` in one step: a new file beside it (default permissions of
/// a new file), written, flushed to disk and renamed over it. Readers see the old file or the new one, never
/// a part. On failure the temporary file is removed, `target` is as it was, and the system error's text is
/// returned. Saves running at the same time never share a temporary file; the last rename wins.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace util
