/*
 * Checks the UTF-8 helpers together. lossy_utf8 replaces ill-formed stretches. is_utf8 accepts
 * only strictly well-formed input. decode_at and decode_before step through a string one code
 * point at a time in either direction, and append_utf8 encodes code points back to bytes.
 * trim_white_space uses that decoding to strip Unicode blanks from both ends.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "util/white_space.h"

namespace {

#define R "\xEF\xBF\xBD"  // U+FFFD

// The same table as the lossy_utf8 test, so both suites hold the helper to one set of
// expectations.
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
  for (const auto& c : cases) {
    EXPECT_EQ(util::lossy_utf8(c.bytes), c.text) << c.name;
  }
}

// NUL and the empty string count as well-formed; each refused case is one of the classes that
// lossy_utf8 replaces.
TEST(Utf8, WellFormedIsStrict) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"ASCII with NUL", std::string("a\0b", 3), true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"empty", "", true},
      {"overlong", "\xC0\xA0", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated", "\xE2\x82", false},
      {"lone continuation", "a\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(util::is_utf8(c.bytes), c.valid) << c.name;
}

// The string holds code points of 1, 2, 3 and 4 bytes, 10 bytes in all, so one wrong length would
// stop pos short of s.size() or carry it past it.
TEST(Utf8, DecodesForwardAndBackward) {
  const std::string s = "a\xC3\xA9\xE2\x80\x83\xF0\x9F\x98\x80";
  const char32_t expected[] = {U'a', U'\u00E9', U'\u2003', U'\U0001F600'};
  std::size_t pos = 0;
  for (char32_t cp : expected) {
    const auto got = util::decode_at(s, pos);
    ASSERT_TRUE(got) << pos;
    EXPECT_EQ(got->value, cp);
    pos += got->length;
  }
  EXPECT_EQ(pos, s.size());
  // Walking back from the end with decode_before must report the same lengths, landing on 0
  // exactly.
  for (auto it = std::rbegin(expected); it != std::rend(expected); ++it) {
    const auto got = util::decode_before(s, pos);
    ASSERT_TRUE(got) << pos;
    EXPECT_EQ(got->value, *it);
    pos -= got->length;
  }
  EXPECT_EQ(pos, 0u);
  // A partial sequence yields nothing in either direction, rather than a code point or a single
  // byte.
  EXPECT_FALSE(util::decode_before("\xE2\x80", 2));
  EXPECT_FALSE(util::decode_at("\x80", 0));

  std::string encoded;
  // Encoding the expected code points must rebuild s byte for byte, so append_utf8 is the inverse
  // of the decoders.
  for (char32_t cp : expected) util::append_utf8(encoded, cp);
  EXPECT_EQ(encoded, s);
}

// Trimming stops at the first bytes that do not decode, so in the truncated case the space after
// them is kept as well.
TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAndStopsAtIllFormedBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"ASCII and Unicode blanks", " \t\xE2\x80\x83x y\xC2\xA0\xE3\x80\x80\n", "x y"},
      {"only blanks", "\xC2\x85 \r", ""},
      // An overlong form of a blank is no blank.
      {"overlong space", "\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
      {"truncated sequence", "\xE2\x80 x", "\xE2\x80 x"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::trim_white_space(c.text), c.trimmed) << c.name;
}

#undef R

}  // namespace
