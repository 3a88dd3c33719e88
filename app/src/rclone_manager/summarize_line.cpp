/*
 * Turns one line of the sync tool's output into a short activity text, and strips the date, time
 * and level prefix from the tool's log lines. Neither keeps any state, so lines can be read in any
 * order.
 */
#include <cstddef>

#include "rclone_manager/summarize_line.h"
#include "util/white_space.h"

namespace rclone_manager {

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool is_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<std::string> summarize_line(std::string_view line) {
  // The file name is the text before the first colon, trimmed. With no colon, find gives npos and
  // the whole line is taken. For example, "a/b.txt: Copied (new)" gives "Added: a/b.txt".
  const auto name = [&] { return std::string(util::trim_white_space(line.substr(0, line.find(':')))); };
  if (contains(line, ": Copied (new)")) return "Added: " + name();
  if (contains(line, ": Copied (replaced existing)")) return "Updated: " + name();
  if (contains(line, ": Deleted")) return "Removed: " + name();
  if (contains(line, "Renaming Path") || contains(line, "New or changed in both paths"))
    return "Resolved a conflicting edit \u2014 kept both copies";
  return std::nullopt;
}

std::optional<std::string_view> strip_log_prefix(std::string_view line) {
  // "2026/12/16 11:16:54 " : the date and time as the tool writes them by default.
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    // Each 'd' of the shape must be a digit and every other character must match exactly. So
    // "26/12/16 …" fails at its third character.
    if (kShape[i] == 'd' ? !is_digits(line.substr(i, 1)) : line[i] != kShape[i]) return std::nullopt;
  }
  std::size_t pos = kShape.size();
  const std::size_t level_start = pos;
  while (pos < line.size() && line[pos] >= 'A' && line[pos] <= 'Z') ++pos;
  if (pos == level_start) return std::nullopt;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (line.substr(pos, 2) != ": ") return std::nullopt;
  return line.substr(pos + 2);
}

}  // namespace rclone_manager
