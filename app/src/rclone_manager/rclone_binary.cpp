#include <filesystem>
#include <system_error>

#include "config/settings.h"
#include "rclone_manager/remote_config.h"

namespace rclone_manager {

std::string rclone_binary() {
  // Only the executable's own folder counts: when it cannot be had, the search path is used, never the
  // working folder.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    const std::filesystem::path beside = exe.parent_path() / "rclone";
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  return "rclone";
}

std::string rclone_config_path() { return (config::app_data_dir() / "rclone.conf").string(); }

}  // namespace rclone_manager
