#include "updater/run_probe.h"

#include <errno.h>
#include <sys/wait.h>

#include <algorithm>

#include "util/child_process.h"

namespace updater {

namespace {

constexpr std::size_t kMaxOutput = 64 * 1024;

}  // namespace

ProbeRun run_probe(const std::vector<std::string>& argv, std::chrono::milliseconds deadline,
                   const ProbeOptions& options) {
  ProbeRun run;
  if (argv.empty() || argv.front().find('/') == std::string::npos) {
    run.start_error = ENOENT;  // a probe runs the staged file named, never one found in the search path
    return run;
  }
  util::ChildOptions child;
  child.error_output = options.keep_errors ? util::ErrorOutput::merged : util::ErrorOutput::discarded;
  child.cleared_env_prefixes = options.cleared_env_prefixes;
  child.deadline = deadline;
  // Read on past the cap so that a chatty probe never blocks on a full pipe.
  const util::ChildSink sink{[&](util::ChildStream, std::string_view bytes) {
                               run.output.append(bytes.substr(0, kMaxOutput - std::min(kMaxOutput, run.output.size())));
                             },
                             [](util::ChildStream) {}};
  const util::ChildResult result = util::run_child_process(argv, child, sink);
  run.start_error = result.start_error != 0 ? result.start_error : result.wait_error;
  run.timed_out = result.timed_out;
  run.wait_status = result.wait_status;
  return run;
}

std::string ended_text(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "killed by signal " + std::to_string(WTERMSIG(wait_status));
  return "status " + std::to_string(wait_status);
}

}  // namespace updater
