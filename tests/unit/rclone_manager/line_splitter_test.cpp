#include "rclone_manager/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rclone_manager {
namespace {

std::vector<std::string> split(std::size_t max_line, const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  const LineSplitter::Sink sink = [&](std::string_view l) { lines.emplace_back(l); };
  LineSplitter splitter(max_line);
  for (const auto& c : chunks) splitter.feed(c, sink);
  splitter.finish(sink);
  return lines;
}

TEST(LineSplitter, Table) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* name;
    std::size_t max_line;
    std::vector<std::string> chunks;
    Lines lines;
  } cases[] = {
      {"line feeds end lines, a last line without one counts", 100, {"a\nb\r\nc"}, Lines{"a", "b", "c"}},
      {"only one carriage return before the line feed goes", 100, {"a\r\r\n\r\n"}, Lines{"a\r", ""}},
      {"a lone carriage return stays", 100, {"a\rb\n"}, Lines{"a\rb"}},
      {"lines across chunks", 100, {"ab", "c\nd", "e\n"}, Lines{"abc", "de"}},
      {"carriage return and line feed in different chunks", 100, {"ab\r", "\ncd"}, Lines{"ab", "cd"}},
      {"empty lines", 100, {"\n\n"}, Lines{"", ""}},
      {"nothing", 100, {}, Lines{}},
      {"an overlong line comes in pieces", 4, {"abcdefghij\nk\n"}, Lines{"abcd", "efgh", "ij", "k"}},
      {"pieces across chunks", 4, {"abc", "def", "ghi"}, Lines{"abcd", "efgh", "i"}},
      {"a piece is not cut inside a character",
       4,
       {"ab\xE2\x82\xAC\xE2\x82\xAC\n"},
       Lines{"ab", "\xE2\x82\xAC", "\xE2\x82\xAC"}},
      {"continuation bytes without a start are cut at the bound",
       2,
       {"\x80\x80\x80\x80\x80"},
       Lines{"\x80\x80", "\x80\x80", "\x80"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.max_line, c.chunks), c.lines) << c.name;
}

}  // namespace
}  // namespace rclone_manager
