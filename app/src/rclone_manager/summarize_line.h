#pragma once
// Reading the sync tool's output lines: what a line reports as changed, and the message of its log lines.

#include <optional>
#include <string>
#include <string_view>

namespace rclone_manager {

/// The activity text for one output line of the tool, if it reports a change.
std::optional<std::string> summarize_line(std::string_view line);

/// The message of one of the tool's own log lines: the text after its "YYYY/MM/DD HH:MM:SS LEVEL : "
/// prefix (the level may be padded with blanks before the colon); none for a line without that prefix.
std::optional<std::string_view> strip_log_prefix(std::string_view line);

}  // namespace rclone_manager
