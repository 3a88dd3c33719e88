/*
 * Splits a pass's command line into the parts other commands of the tool repeat, and runs such
 * commands to their end through one runner. That runner logs standard error and either logs
 * standard output or collects it as the answer.
 */
#include "rclone_manager/side_command.h"

#include <sys/wait.h>

#include <algorithm>

#include "rclone_manager/child_process.h"
#include "rclone_manager/log.h"
#include "util/os_error.h"

namespace rclone_manager {

PassSides pass_sides(const std::vector<std::string>& argv) {
  const auto command = std::find(argv.begin(), argv.end(), "bisync");
  // "bisync" must be followed by two more arguments; {tool, "bisync", "a"}, for example, gives a
  // distance of 2 and an all-empty PassSides.
  if (command == argv.end() || argv.end() - command < 3) return {};
  PassSides sides{{argv.begin(), command}, *(command + 1), *(command + 2), {}};
  for (auto it = command + 3; it != argv.end(); ++it) {
    // Only the first "--webdav-vendor" that has a value after it is copied, as a pair; without
    // one, backend_options stays empty.
    if (*it == "--webdav-vendor" && it + 1 != argv.end()) {
      sides.backend_options = {*it, *(it + 1)};
      break;
    }
  }
  return sides;
}

namespace {

// Runs `argv`, logging standard error; standard output goes to `out` when given, else to the log.
util::Status run_logged(const std::vector<std::string>& argv, std::string* out) {
  std::string last_error_line;
  const ChildRun run = run_child(argv, [&](Stream stream, const std::string& line) {
    if (stream == Stream::out) {
      if (out != nullptr) {
        // Each line gets its own line feed, the last included.
        out->append(line).push_back('\n');
      } else {
        log::append(line);
      }
      return;
    }
    log::append("[stderr] " + line);
    // Blank lines do not replace the last one, so the error names the last standard-error line
    // with text.
    if (!line.empty()) last_error_line = line;
  });
  if (run.start_error != 0) return util::Error{"couldn't start sync engine: " + util::os_error_text(run.start_error)};
  if (run.wait_error != 0) return util::Error{util::os_error_text(run.wait_error)};
  if (WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0) return {};
  return util::Error{exit_status_text(run.wait_status) + ": " +
                     (last_error_line.empty() ? "no error detail captured" : last_error_line)};
}

}  // namespace

util::Status run_side_command(const std::vector<std::string>& argv) { return run_logged(argv, nullptr); }

util::Result<std::string> run_side_query(const std::vector<std::string>& argv) {
  std::string out;
  if (auto status = run_logged(argv, &out); !status) return util::Error{status.error()};
  return out;
}

}  // namespace rclone_manager
