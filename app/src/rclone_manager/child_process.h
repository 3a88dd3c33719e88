#pragma once
// Runs the sync tool as a child process and hands back its output line by line. The child is never
// signalled or killed: a run ends only when the tool ends by itself.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rclone_manager {

enum class Stream { out, err };

struct ChildRun {
  /// errno of a failed start (0 when the tool was started).
  int start_error = 0;
  /// errno of a failed wait for the tool's end (0 when its end was seen).
  int wait_error = 0;
  /// The status as `waitpid` reports it, when the tool was started and its end seen.
  int wait_status = 0;
};

/// Bytes kept of one unfinished output line; a longer line is handed on in pieces of this size.
inline constexpr std::size_t kMaxLineBytes = 1024 * 1024;

/// Starts `argv` (argv[0] looked up in the search path when it holds no slash) with standard input from
/// /dev/null, standard output and standard error on pipes, no other descriptor inherited, and the
/// program's environment and working folder. Calls `on_line` on the calling thread for each output line, as
/// UTF-8 (ill-formed bytes replaced by U+FFFD), as the lines arrive; once the tool has ended, both streams
/// are read to their end before this returns.
ChildRun run_child(const std::vector<std::string>& argv,
                   const std::function<void(Stream, const std::string&)>& on_line);

/// "exit status: 1", "signal: 15 (SIGTERM)", "signal: 11 (SIGSEGV) (core dumped)".
std::string exit_status_text(int wait_status);

}  // namespace rclone_manager
