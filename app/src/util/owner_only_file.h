#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace util {

/// Replaces the content of `path` with `content`, the file readable and writable by its owner only (0600),
/// also when it existed before with a wider mode. Fails with the system error's text; the file may then be
/// empty or incomplete.
Status write_owner_only(const std::filesystem::path& path, std::string_view content);

}  // namespace util
