#pragma once
// Cuts a byte stream into lines, holding at most a bounded amount of an unfinished line.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace rclone_manager {

/// A line ends at a line feed, which is dropped with one carriage return just before it. A line longer than
/// `max_line` bytes is handed on in pieces of at most `max_line` bytes (cut before a UTF-8 sequence where one
/// starts near the bound), so a stream without line feeds never holds more than that in memory.
class LineSplitter {
 public:
  using Sink = std::function<void(std::string_view)>;

  explicit LineSplitter(std::size_t max_line) : max_line_(max_line) {}

  void feed(std::string_view bytes, const Sink& sink);
  /// The last line, when the stream ended without a line feed.
  void finish(const Sink& sink);

 private:
  std::size_t max_line_;
  std::string pending_;
};

}  // namespace rclone_manager
