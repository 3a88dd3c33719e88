#pragma once

#include <string>
#include <string_view>

namespace rclone_manager {

/// The local folder as an argument of the tool: unchanged, except that a relative path beginning with "-"
/// gets "./" in front, so the tool cannot read it as an option (the path still names the same folder).
std::string local_path_argument(std::string_view folder);

}  // namespace rclone_manager
