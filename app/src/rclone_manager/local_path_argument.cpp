#include "rclone_manager/local_path_argument.h"

namespace rclone_manager {

std::string local_path_argument(std::string_view folder) {
  if (folder.starts_with('-')) return "./" + std::string(folder);
  return std::string(folder);
}

}  // namespace rclone_manager
