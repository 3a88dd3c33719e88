#include "rclone_manager/content_check.h"

#include "rclone_manager/child_process.h"
#include "rclone_manager/log.h"
#include "rclone_manager/scratch_folder.h"
#include "util/os_error.h"
#include "util/owner_only_file.h"

namespace rclone_manager {

std::map<std::string, Verdict> parse_check_report(std::string_view report) {
  std::map<std::string, Verdict> verdicts;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string_view::npos) end = report.size();
    const std::string_view line = report.substr(start, end - start);
    start = end + 1;
    if (line.size() < 3 || line[1] != ' ') continue;
    Verdict verdict;
    switch (line[0]) {
      case '=': verdict = Verdict::equal; break;
      case '*': verdict = Verdict::differs; break;
      case '+':
      case '-': verdict = Verdict::one_side; break;
      case '!': verdict = Verdict::unreadable; break;
      default: continue;
    }
    verdicts[std::string(line.substr(2))] = verdict;
  }
  return verdicts;
}

std::vector<std::string> content_check_argv(const PassSides& sides, const std::string& names_file) {
  std::vector<std::string> argv = sides.tool;
  // One try per request: a comparison that meets an outage fails whole and the loop runs it again, while
  // the tool's own retries of each file would hold the step for minutes.
  argv.insert(argv.end(), {"check", "--download", sides.path1, sides.path2, "--files-from-raw", names_file,
                           "--combined", "-", "--low-level-retries", "1"});
  argv.insert(argv.end(), sides.backend_options.begin(), sides.backend_options.end());
  return argv;
}

util::Result<ContentCheck> check_content(const PassSides& sides, const std::vector<std::string>& names) {
  auto scratch = ScratchFolder::make();
  if (!scratch) return util::Error{"no room for the list of names: " + scratch.error()};
  const std::filesystem::path names_file = scratch->path() / "names";
  std::string text;
  for (const auto& name : names) text.append(name).push_back('\n');
  if (auto written = util::write_owner_only(names_file, text); !written) {
    return util::Error{"no room for the list of names: " + written.error()};
  }

  std::string report;
  ContentCheck check;
  const ChildRun run = run_child(content_check_argv(sides, names_file.string()), [&](Stream stream, const std::string& line) {
    if (stream == Stream::out) {
      report.append(line).push_back('\n');
      return;
    }
    log::append("[stderr] " + line);
    if (!line.empty()) check.last_error = line;
  });
  if (run.start_error != 0) return util::Error{"couldn't start sync engine: " + util::os_error_text(run.start_error)};
  if (run.wait_error != 0) return util::Error{util::os_error_text(run.wait_error)};
  // The exit status says only that something differed or failed; the report says which.
  check.verdicts = parse_check_report(report);
  return check;
}

}  // namespace rclone_manager
