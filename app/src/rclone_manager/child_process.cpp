#include "rclone_manager/child_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstring>

#include "rclone_manager/line_splitter.h"
#include "util/child_process.h"
#include "util/utf8.h"

namespace rclone_manager {

namespace {

Stream stream_of(util::ChildStream s) { return s == util::ChildStream::out ? Stream::out : Stream::err; }

ChildRun run_of(const util::ChildResult& r) { return ChildRun{r.start_error, r.wait_error, r.wait_status}; }

}  // namespace

ChildRun run_child(const std::vector<std::string>& argv,
                   const std::function<void(Stream, const std::string&)>& on_line) {
  std::array<LineSplitter, 2> splitters{LineSplitter{kMaxLineBytes}, LineSplitter{kMaxLineBytes}};
  const auto splitter = [&](util::ChildStream s) -> LineSplitter& {
    return splitters[s == util::ChildStream::out ? 0 : 1];
  };
  const auto emit = [&](util::ChildStream s) {
    return [&on_line, s](std::string_view bytes) { on_line(stream_of(s), util::lossy_utf8(bytes)); };
  };
  const util::ChildSink sink{[&](util::ChildStream s, std::string_view bytes) { splitter(s).feed(bytes, emit(s)); },
                             [&](util::ChildStream s) { splitter(s).finish(emit(s)); }};
  // A pass cut short leaves the tool's lock behind and, for a download, a file cut short under its real name.
  util::ChildOptions options;
  options.outlive_program = true;
  return run_of(util::run_child_process(argv, options, sink));
}

ChildOutput run_child_with_input(const std::vector<std::string>& argv, std::string_view input) {
  ChildOutput result;
  const util::ChildSink sink{[&](util::ChildStream, std::string_view bytes) { result.out.append(bytes); },
                             [](util::ChildStream) {}};
  util::ChildOptions options;
  options.input = input;
  options.error_output = util::ErrorOutput::discarded;
  result.run = run_of(util::run_child_process(argv, options, sink));
  return result;
}

std::string exit_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    std::string text = "signal: " + std::to_string(sig);
    if (const char* abbrev = ::sigabbrev_np(sig)) text += std::string(" (SIG") + abbrev + ")";
    if (WCOREDUMP(wait_status)) text += " (core dumped)";
    return text;
  }
  return "wait status: " + std::to_string(wait_status);
}

}  // namespace rclone_manager
