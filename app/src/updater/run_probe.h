#pragma once
// Runs a short probe of a staged program (the loader's trace of it, its sync tool's version) and keeps what
// it printed. Unlike the sync tool's own runs, a probe has a deadline: a package's tool that never ends must
// not hold the update forever, so past it the probe's process is killed by its id.

#include <chrono>
#include <string>
#include <vector>

namespace updater {

struct ProbeRun {
  /// errno of a failed start; 0 when the program was started.
  int start_error = 0;
  /// True when the deadline passed and the probe was killed.
  bool timed_out = false;
  /// As `waitpid` reports it, once the probe has ended.
  int wait_status = 0;
  /// What the probe printed (see `ProbeOptions`), as it came; at most 64 KiB are kept.
  std::string output;
};

struct ProbeOptions {
  /// Standard error is kept in `output` together with standard output; else it goes to /dev/null.
  bool keep_errors = true;
  /// Environment variables whose names start with one of these are not passed on.
  std::vector<std::string> cleared_env_prefixes;
};

/// Starts `argv` (argv[0] a path) with standard input from /dev/null, no other descriptor inherited, default
/// signal handling and the program's environment; waits for it to end or for `deadline`. Blocks the calling
/// thread.
ProbeRun run_probe(const std::vector<std::string>& argv, std::chrono::milliseconds deadline,
                   const ProbeOptions& options = {});

/// "exit status 1", "killed by signal 11".
std::string ended_text(int wait_status);

}  // namespace updater
