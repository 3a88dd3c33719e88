/*
 * Checks util::lossy_utf8 against a table of byte strings and their expected text: well-formed
 * UTF-8, NUL and the replacement character itself come back unchanged, and each ill-formed stretch
 * turns into the number of replacement characters the case gives.
 */
#include "util/lossy_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#define R "\xEF\xBF\xBD"  // U+FFFD

// The cases show the counting rule: a truncated but otherwise valid prefix becomes a single
// replacement, whether it ends the input or is cut off by a new byte, while overlong, surrogate
// and out-of-range sequences give one replacement per byte.
TEST(LossyUtf8, ReplacesEachMaximalSubpartOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"ASCII and NUL kept", std::string("a\0b/c", 5), std::string("a\0b/c", 5)},
      {"valid two, three and four bytes kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"U+FFFD itself kept", R, R},
      {"the standard's example", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", "a" R R R "b" R "c" R R "d"},
      {"lone continuation bytes", "\x80\xBF", R R},
      {"overlong two-byte form", "\xC0\x80", R R},
      {"overlong three-byte form", "\xE0\x80\x80", R R R},
      {"encoded surrogate", "\xED\xA0\x80", R R R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R R R R},
      {"bytes that never start a sequence", "\xF5\xFF", R R},
      {"truncated at the end counts once", "x\xF0\x9F\x98", "x" R},
      {"truncated before a valid byte", "\xE2\x82" "A", R "A"},
      {"truncated before a new lead", "\xE2\xC3\xA9", R "\xC3\xA9"},
      {"empty", "", ""},
  };
  // The case name goes into the failure message, so a failing row can be found without its
  // unprintable bytes.
  for (const auto& c : cases) {
    EXPECT_EQ(util::lossy_utf8(c.bytes), c.text) << c.name;
  }
}

#undef R

}  // namespace
