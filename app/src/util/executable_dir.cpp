/*
 * Reads the /proc/self/exe link to find the running executable and its folder.
 */
#include "util/executable_dir.h"

#include <system_error>

namespace util {

std::optional<std::filesystem::path> executable_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Refusing a parentless path lets executable_dir always return a folder.
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe;
}

std::optional<std::filesystem::path> executable_dir() {
  const auto exe = executable_path();
  if (!exe) return std::nullopt;
  return exe->parent_path();
}

}  // namespace util
