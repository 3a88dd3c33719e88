#pragma once
// The program's one way of running another program: the sync tool's passes and side commands, and the
// updater's probes of a staged package. Every child gets an argv array (never a shell), standard input from
// /dev/null or a socket, no descriptor of ours but its three standard streams, default handling of every
// signal with none blocked, and the program's environment less the names it is told to clear.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

enum class ChildStream { out, err };

enum class ErrorOutput {
  /// Read as a stream of its own.
  separate,
  /// Into the same stream as standard output, in the order written.
  merged,
  /// To /dev/null.
  discarded,
};

struct ChildOptions {
  /// Bytes for the child's standard input, which then ends; none: standard input from /dev/null. The bytes go
  /// over a socket rather than a pipe, so a child that ends without reading them cannot raise SIGPIPE here.
  std::optional<std::string_view> input;
  ErrorOutput error_output = ErrorOutput::separate;
  /// The child writes its output into anonymous files that this process reads as they grow, instead of
  /// pipes: a write can then never fail when this process has ended or replaced its image, so the child
  /// runs to its own end whatever happens to the program (a Go program such as the sync tool dies of
  /// SIGPIPE at its next write to a broken standard stream, even with SIGPIPE ignored). Lines then arrive
  /// at most `kOutlivingReadInterval` late.
  bool outlive_program = false;
  /// Environment variables whose names start with one of these are not passed on.
  std::vector<std::string> cleared_env_prefixes;
  /// Past this the child is killed by its id (SIGKILL) and `timed_out` set; none: the child is never
  /// signalled and the run lasts until it ends by itself.
  std::optional<std::chrono::milliseconds> deadline;
};

/// How often output written to the files of `outlive_program` is looked for.
inline constexpr std::chrono::milliseconds kOutlivingReadInterval{100};

/// Where the output goes: `bytes` as they arrive (in pieces of any size), then `end` once per stream read.
struct ChildSink {
  std::function<void(ChildStream, std::string_view)> bytes;
  std::function<void(ChildStream)> end;
};

struct ChildResult {
  /// errno of a failed start (0 when the child was started).
  int start_error = 0;
  /// errno of a failed wait for the child's end (0 when its end was seen).
  int wait_error = 0;
  /// The status as `waitpid` reports it, when the child was started and its end seen.
  int wait_status = 0;
  /// True when the deadline passed and the child was killed.
  bool timed_out = false;
};

/// Starts `argv` (argv[0] looked up in the search path when it holds no slash) and hands its output to
/// `sink` on the calling thread while it runs. Returns once the child has ended and what it wrote before
/// its end has been read (a descendant that keeps the output open does not hold the run). Blocks the
/// calling thread.
ChildResult run_child_process(const std::vector<std::string>& argv, const ChildOptions& options,
                              const ChildSink& sink);

}  // namespace util
