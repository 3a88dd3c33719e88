#pragma once
// Runs the sync tool as a child process and hands back its output line by line. The child is never
// signalled or killed: a run ends only when the tool ends by itself, and a run that writes (a pass, a side
// command) goes on to its end even when the program quits or is replaced by an update's restart.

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
/// /dev/null, standard output and standard error written where a write cannot fail once the program has
/// gone (see `util::ChildOptions::outlive_program`), no other descriptor inherited, and the program's
/// environment and working folder. Calls `on_line` on the calling thread for each output line, as
/// UTF-8 (ill-formed bytes replaced by U+FFFD), as the lines arrive; once the tool has ended, both streams
/// are read to their end before this returns.
ChildRun run_child(const std::vector<std::string>& argv,
                   const std::function<void(Stream, const std::string&)>& on_line);

/// What `run_child_with_input` collects.
struct ChildOutput {
  ChildRun run;
  /// Everything the tool wrote on standard output, bytes as written.
  std::string out;
};

/// Starts `argv` as `run_child` does, except that `input` is written to the tool's standard input, which
/// then ends, its standard output is a pipe and its standard error goes to /dev/null: for short commands
/// that change nothing. The input goes over a socket rather than a pipe, so a
/// tool that ends without reading it cannot raise SIGPIPE in the program; what it leaves unread is dropped.
/// Returns once the tool has ended and its standard output has been read to its end.
ChildOutput run_child_with_input(const std::vector<std::string>& argv, std::string_view input);

/// "exit status: 1", "signal: 15 (SIGTERM)", "signal: 11 (SIGSEGV) (core dumped)".
std::string exit_status_text(int wait_status);

}  // namespace rclone_manager
