#pragma once
// Reading both sides of some files to tell whether their content is equal. The tool's answer is its per-file
// report, so that a file it could not read is never taken for one that differs: a comparison that failed
// must not make a copy of anything.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "rclone_manager/side_command.h"
#include "util/result.h"

namespace rclone_manager {

enum class Verdict {
  equal,
  differs,
  /// On one side only by now.
  one_side,
  /// The tool could not read it.
  unreadable,
};

/// The tool's combined report ("= a.txt", "* b.txt", "+ c.txt", "- d.txt", "! e.txt", one a line): name →
/// verdict. Lines of another form are skipped.
std::map<std::string, Verdict> parse_check_report(std::string_view report);

/// `<tool> check --download <path1> <path2> --files-from-raw <names_file> --combined - --low-level-retries 1
/// <backend options>`: reads both sides of the files named in `names_file`, one a line, and reports each on
/// standard output, by its local name where the two spellings differ.
std::vector<std::string> content_check_argv(const PassSides& sides, const std::string& names_file);

struct ContentCheck {
  /// The files the tool reported. One it left out (a name it cannot open by itself) is not here.
  std::map<std::string, Verdict> verdicts;
  /// Its last standard-error line, for saying why a file could not be read.
  std::string last_error;
};

/// Runs `content_check_argv` for `names`, its standard-error lines going to "sync.log". Fails only when the
/// tool cannot be started or its end not seen; a file it could not read is in the answer. Blocks until the
/// tool has ended.
util::Result<ContentCheck> check_content(const PassSides& sides, const std::vector<std::string>& names);

}  // namespace rclone_manager
