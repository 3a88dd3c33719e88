/*
 * Builds and runs the tool's mkdir for a pass's remote side, using the program and backend options
 * taken from the bisync command line.
 */
#include "rclone_manager/remote_folder.h"

#include "rclone_manager/log.h"

namespace rclone_manager {

std::vector<std::string> mkdir_argv(const PassSides& sides) {
  std::vector<std::string> argv = sides.tool;
  argv.insert(argv.end(), {"mkdir", sides.path2});
  argv.insert(argv.end(), sides.backend_options.begin(), sides.backend_options.end());
  return argv;
}

util::Status create_remote_folder(const std::vector<std::string>& bisync_argv) {
  auto status = run_side_command(mkdir_argv(pass_sides(bisync_argv)));
  // Only a failure is logged; a successful mkdir leaves no line.
  if (!status) log::append("could not create the remote folder: " + status.error());
  return status;
}

}  // namespace rclone_manager
