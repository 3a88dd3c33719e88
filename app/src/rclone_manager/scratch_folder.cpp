/*
 * Makes a uniquely named folder under the application data folder with mkdtemp and removes it,
 * with all it holds, when the owning object is destroyed.
 */
#include "rclone_manager/scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "config/settings.h"
#include "util/os_error.h"

namespace rclone_manager {

util::Result<ScratchFolder> ScratchFolder::make() {
  std::string pattern = (config::app_data_dir() / "scratch-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return util::Error{util::os_error_text(errno)};
  return ScratchFolder(std::filesystem::path(pattern));
}

ScratchFolder::~ScratchFolder() {
  // A moved-from object has an empty path and removes nothing.
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace rclone_manager
