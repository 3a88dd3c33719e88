/*
 * Checks summarize_line, which turns one per-file line of the tool into an activity text or
 * nullopt. It also checks strip_log_prefix, which takes the tool's timestamp-and-level prefix off
 * a standard-error line before that line is summarised.
 */
#include <gtest/gtest.h>

#include "rclone_manager/summarize_line.h"

namespace rclone_manager {
namespace {

// The text for any line that reports an edit made on both sides.
constexpr const char* kResolved = "Resolved a conflicting edit \u2014 kept both copies";

// The name is the part before the first colon, with white space trimmed. Only the exact,
// case-sensitive endings "Copied (new)", "Copied (replaced existing)" and "Deleted" count. The
// name may be empty, but a line with no name part gives nothing. Conflict lines match on their
// wording anywhere in the line.
TEST(SummarizeLine, Table) {
  const struct {
    const char* line;
    std::optional<std::string> text;
  } cases[] = {
      {"docs/a.txt: Copied (new)", "Added: docs/a.txt"},
      {"  b.txt : Deleted", "Removed: b.txt"},
      {"x: y: Copied (new)", "Added: x"},
      {"a.txt: Deleted and then: Copied (new)", "Added: a.txt"},
      {"New or changed in both paths", kResolved},
      {"Copied (new)", std::nullopt},
      {"f1.txt: Copied (replaced existing)", "Updated: f1.txt"},
      {"- Path1    Renaming Path1 copy           - f3.txt..path1", kResolved},
      {"a.txt: copied (new)", std::nullopt},
      {"", std::nullopt},
      // White space in Unicode's sense: no-break space, ideographic space, line separator.
      {"\u00A0\u3000caf\u00E9.txt\u2028: Copied (new)", "Added: caf\u00E9.txt"},
      {" \t : Deleted", "Removed: "},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize_line(c.line), c.text) << c.line;
}

// The tool's per-file lines arrive on standard error behind its log prefix; the level is padded with blanks.
TEST(SummarizeLine, ToolLogLinesWithThePrefixRemoved) {
  // A prefix is a slash-separated date, a time, an upper-case level, then ": ". The level may be
  // padded with blanks before the colon, and the message after it may be empty; any other
  // variation gives nullopt.
  const struct {
    const char* line;
    std::optional<std::string> message;
    std::optional<std::string> text;
  } cases[] = {
      {"2026/12/16 11:16:54 INFO  : f1.txt: Copied (replaced existing)", "f1.txt: Copied (replaced existing)",
       "Updated: f1.txt"},
      {"2026/12/16 11:16:54 NOTICE: - WARNING  New or changed in both paths        - f3.txt",
       "- WARNING  New or changed in both paths        - f3.txt", kResolved},
      {"2026/12/16 11:16:54 INFO  : docs/new file.txt: Copied (new)", "docs/new file.txt: Copied (new)",
       "Added: docs/new file.txt"},
      {"2026/12/16 11:16:55 INFO  : old.txt: Deleted", "old.txt: Deleted", "Removed: old.txt"},
      {"2026/12/16 11:16:55 ERROR : Bisync critical error: cannot find prior Path1 or Path2 listings",
       "Bisync critical error: cannot find prior Path1 or Path2 listings", std::nullopt},
      {"2026/12/16 11:16:55 NOTICE: ", "", std::nullopt},
      // Not the tool's prefix: left alone.
      {"Error: unknown flag: --conflict-resolve", std::nullopt, std::nullopt},
      {"2026/12/16 11:16:54 info  : a.txt: Copied (new)", std::nullopt, std::nullopt},
      {"2026-12-16 11:16:54 INFO  : a.txt: Copied (new)", std::nullopt, std::nullopt},
      {"2026/12/16 11:16:54 INFO  a.txt: Copied (new)", std::nullopt, std::nullopt},
      {"2026/12/16 11:16:54 : a.txt: Copied (new)", std::nullopt, std::nullopt},
      {"2026/12/16 11:16", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto message = strip_log_prefix(c.line);
    EXPECT_EQ(message ? std::optional<std::string>(*message) : std::nullopt, c.message) << c.line;
    // summarize_line is applied only to a stripped message, as a pass does with standard error.
    EXPECT_EQ(message ? summarize_line(*message) : std::nullopt, c.text) << c.line;
  }
}

}  // namespace
}  // namespace rclone_manager
