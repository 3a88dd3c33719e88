#pragma once

#include <filesystem>
#include <optional>

namespace util {

/// The running executable's path, as the OS reports it; none when it cannot be had.
std::optional<std::filesystem::path> executable_path();

/// The folder of the running executable, as the OS reports it; none when it cannot be had.
std::optional<std::filesystem::path> executable_dir();

}  // namespace util
