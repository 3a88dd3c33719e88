#include <filesystem>
#include <system_error>

#include "config/settings.h"
#include "rclone_manager/remote_config.h"
#include "util/executable_dir.h"

namespace rclone_manager {

std::string rclone_binary() {
  // Only the executable's own folder counts: when it cannot be had, the search path is used, never the
  // working folder.
  if (const auto dir = util::executable_dir()) {
    std::error_code ec;
    const std::filesystem::path beside = *dir / "rclone";
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  return "rclone";
}

std::string rclone_config_path() { return (config::app_data_dir() / "rclone.conf").string(); }

}  // namespace rclone_manager
