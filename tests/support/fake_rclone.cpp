#include "support/fake_rclone.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace testing_support {

namespace {

// When PATH is unset, the fake's folder is followed by /usr/bin:/bin so that the script's own
// commands can still be found.
std::string path_with(const std::filesystem::path& dir) {
  const char* old = std::getenv("PATH");
  return dir.string() + ":" + (old != nullptr ? old : "/usr/bin:/bin");
}

// Excerpts of the tools' own help texts: what the probe looks at is whether "--conflict-resolve" is there.
constexpr const char* kHelpV160 = R"(Perform bidirectional synchronization between two paths.

Usage:
  rclone bisync remote1:path1 remote2:path2 [flags]

Flags:
      --check-access            Ensure expected RCLONE_TEST files are found on both Path1 and Path2 filesystems, else abort.
      --force                   Bypass --max-delete safety check and run the sync. Consider using with --verbose
  -h, --help                    help for bisync
  -1, --resync                  Performs the resync run. Path1 files may overwrite Path2 versions. Consider using --verbose or --dry-run first.
      --workdir string          Use custom working dir - useful for testing. (default: /root/.cache/rclone/bisync)
)";

constexpr const char* kHelpCurrent = R"(Perform bidirectional synchronization between two paths.

Usage:
  rclone bisync remote1:path1 remote2:path2 [flags]

Flags:
      --conflict-resolve string     Automatically resolve conflicts by preferring the version that is: none, path1, path2, newer, older, larger, smaller (default: none) (default "none")
      --force                       Bypass --max-delete safety check and run the sync. Consider using with --verbose
  -h, --help                        help for bisync
  -1, --resync                      Performs the resync run. Equivalent to --resync-mode path1. Consider using --verbose or --dry-run first.
)";

}  // namespace

// Wraps the text in single quotes and turns each quote into '\'' (close, escaped quote, reopen).
// For example, it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// printf '%s\n' prints each line literally, percent signs and backslashes included. When signal is
// set, the script kills itself first, so the final exit line runs only if that signal did not end
// it.
std::string FakePass::shell() const {
  std::string s;
  for (const auto& line : out_lines) s += "printf '%s\\n' " + shell_quote(line) + "\n";
  for (const auto& line : err_lines) s += "printf '%s\\n' " + shell_quote(line) + " >&2\n";
  if (signal != 0) s += "kill -" + std::to_string(signal) + " $$\n";
  s += "exit " + std::to_string(exit_code) + "\n";
  return s;
}

// path_ holds PATH with the fake's folder placed first, so a lookup by the name "rclone" finds
// this script.
FakeRclone::FakeRclone(Help help) : path_("PATH", path_with(dir_.path())) {
  const std::string d = shell_quote(dir_.path().string());
  write_file(dir_ / "help.txt", help == Help::v1_60 ? kHelpV160 : kHelpCurrent);
  // Each call's log line holds every argument followed by the unit separator \037, then a newline.
  // The count file stores the last pass number, so the first bisync call is pass 1. A side call
  // whose third argument is lsjson prints an empty JSON list when there is no side.sh.
  const std::string script =
      "#!/bin/sh\n"
      "d=" +
      d +
      "\n"
      "last=; pass=; for a in \"$@\"; do last=$a; [ \"$a\" = bisync ] && pass=1; done\n"
      "if [ \"$last\" = --help ]; then echo x >> \"$d/help-calls\"; cat \"$d/help.txt\"; exit 0; fi\n"
      "if [ -z \"$pass\" ]; then\n"
      "  { for a in \"$@\"; do printf '%s\\037' \"$a\"; done; printf '\\n'; } >> \"$d/side-calls\"\n"
      "  if [ -f \"$d/side.sh\" ]; then . \"$d/side.sh\"; elif [ \"$3\" = lsjson ]; then echo '[]'; fi\n"
      "  exit 0\n"
      "fi\n"
      "n=$(( $(cat \"$d/count\" 2>/dev/null || echo 0) + 1 ))\n"
      "echo $n > \"$d/count\"\n"
      "{ for a in \"$@\"; do printf '%s\\037' \"$a\"; done; printf '\\n'; } >> \"$d/calls\"\n"
      "if [ -f \"$d/pass-$n.sh\" ]; then . \"$d/pass-$n.sh\"; "
      "elif [ -f \"$d/default.sh\" ]; then . \"$d/default.sh\"; fi\n"
      "exit 0\n";
  write_file(dir_ / "rclone", script);
  // Owner read, write and execute, so the script can be run directly.
  std::filesystem::permissions(dir_ / "rclone", std::filesystem::perms::owner_all);
}

void FakeRclone::on_pass(int n, const std::string& shell) {
  write_file(dir_ / ("pass-" + std::to_string(n) + ".sh"), shell);
}

void FakeRclone::by_default(const std::string& shell) { write_file(dir_ / "default.sh", shell); }

void FakeRclone::on_side_commands(const std::string& shell) { write_file(dir_ / "side.sh", shell); }

std::vector<std::vector<std::string>> FakeRclone::bisync_calls() const { return calls_in("calls"); }

std::vector<std::vector<std::string>> FakeRclone::side_calls() const { return calls_in("side-calls"); }

// Splits each logged line at the \037 separators. Because every argument is followed by one, the
// last argument is complete, and nothing remains after the final separator.
std::vector<std::vector<std::string>> FakeRclone::calls_in(const char* file) const {
  std::vector<std::vector<std::string>> calls;
  std::istringstream in(read_file(dir_ / file));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t end; (end = line.find('\037', start)) != std::string::npos; start = end + 1)
      args.push_back(line.substr(start, end - start));
    calls.push_back(std::move(args));
  }
  return calls;
}

// Each --help call appends one line, so the number of newlines equals the number of calls.
int FakeRclone::help_calls() const {
  const std::string text = read_file(dir_ / "help-calls");
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace testing_support
