#include "net/text_decoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using std::string_literals::operator""s;

TEST(CharsetParameter, IsReadOnlyFromAWellFormedMediaType) {
  struct Case {
    std::optional<std::string> content_type;
    std::optional<std::string> charset;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"text/plain; charset=utf-16le", "utf-16le"},
      {"text/plain;charset=\"UTF-16LE\"", "UTF-16LE"},
      {"  text/plain ;\tCHARSET=koi8-r  ", "koi8-r"},
      {"text/plain; format=flowed; charset=latin1", "latin1"},
      {"text/plain; charset=first; charset=second", "first"},
      {"text/plain; charset=\"a\\\"b\"", "a\"b"},
      {"text/plain;", std::nullopt},
      {"text/plain", std::nullopt},
      {"", std::nullopt},
      {"text", std::nullopt},
      {"/plain; charset=utf-8", std::nullopt},
      {"text/plain; charset", std::nullopt},
      {"text/plain; charset=", std::nullopt},
      {"text/plain; charset=\"utf-8", std::nullopt},
      {"text/plain charset=utf-8", std::nullopt},
      {"text/plain; charset=utf-8; junk", std::nullopt},
      {"text/plain; charset=utf-8\n", std::nullopt},
      {"text/plain; charset=latin1\x7F", std::nullopt},
      {"text/plain; charset=\"l\xC3\xA4tin1\"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type.value_or("<none>"));
    EXPECT_EQ(net::charset_parameter(c.content_type), c.charset);
  }
}

TEST(EncodingForLabel, ResolvesLabelsAsTheWebDoes) {
  struct Case {
    std::string label;
    std::optional<std::string> encoding;
  };
  const Case cases[] = {
      {"utf-8", "UTF-8"},
      {" \t UTF8 \n\f\r", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"x-unicode20utf8", "UTF-8"},
      {"latin1", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"tis-620", "windows-874"},
      {"utf-16", "UTF-16LE"},
      {"Unicode", "UTF-16LE"},
      {"ucs-2", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"utf-16be", "UTF-16BE"},
      {"cp866", "IBM866"},
      {"logical", "ISO-8859-8-I"},
      {"visual", "ISO-8859-8"},
      {"koi8-ru", "KOI8-U"},
      {"koi", "KOI8-R"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"mac", "macintosh"},
      {"gb2312", "GBK"},
      {"GB18030", "gb18030"},
      {"big5-hkscs", "Big5"},
      {"x-sjis", "Shift_JIS"},
      {"ms932", "Shift_JIS"},
      {"windows-31j", "Shift_JIS"},
      {"x-euc-jp", "EUC-JP"},
      {"csiso2022jp", "ISO-2022-JP"},
      {"windows-949", "EUC-KR"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"hz-gb-2312", "replacement"},
      {"iso-2022-kr", "replacement"},
      {"iso-2022-cn-ext", "replacement"},
      {"x-user-defined", "x-user-defined"},
      // Labels that name no encoding.
      {"", std::nullopt},
      {"utf-7", std::nullopt},
      {"utf 8", std::nullopt},
      {"\vutf-8", std::nullopt},
      {"utf-32", std::nullopt},
      {"klingon", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<std::string> got;
    if (auto e = net::encoding_for_label(c.label)) got = std::string(*e);
    EXPECT_EQ(got, c.encoding);
  }
}

TEST(DecodeText, ReadsEveryFamilyOfEncodings) {
  struct Case {
    std::string encoding;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"UTF-8", "caf\xC3\xA9", "café"},
      {"windows-1252", "caf\xE9 \x80", "café €"},
      {"ISO-8859-2", "\xB1", "ą"},
      {"ISO-8859-8-I", "\xE0", "א"},
      {"IBM866", "\x80", "А"},
      {"KOI8-R", "\xC1", "а"},
      {"macintosh", "\x80", "Ä"},
      {"x-mac-cyrillic", "\x80", "А"},
      {"windows-874", "\xA1", "ก"},
      {"windows-1258", "\xC3", "Ă"},
      {"windows-1258", "ca", "ca"},  // the converter holds the last letter back; it must still come out
      {"GBK", "\xC4\xE3", "你"},
      {"gb18030", "\x81\x30\x81\x30", "\xC2\x80"},
      {"Big5", "\xA4\x40", "一"},
      {"EUC-JP", "\xA4\xA2", "あ"},
      {"ISO-2022-JP", "\x1B$B$\"\x1B(B", "あ"},
      {"Shift_JIS", "\x82\xA0", "あ"},
      {"EUC-KR", "\xB0\xA1", "가"},
      {"UTF-16LE", "A\x00\x3D\xD8\x00\xDE"s, "A😀"},
      {"UTF-16BE", "\x00" "A\xD8\x3D\xDE\x00"s, "A😀"},
      {"x-user-defined", "a\x80\xFF", "a\xEF\x9E\x80\xEF\x9F\xBF"},
      {"replacement", "anything", "\xEF\xBF\xBD"},
      {"replacement", "", ""},
      {"no such encoding", "caf\xC3\xA9", "café"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding + ": " + c.bytes);
    EXPECT_EQ(net::decode_text(c.bytes, c.encoding), c.text);
  }
}

TEST(DecodeText, MalformedSequencesBecomeReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string encoding;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"UTF-8", "a\xFF" "b", "a" + fffd + "b"},
      {"UTF-8", "a\xE2\x82", "a" + fffd},
      {"UTF-8", "\xED\xA0\x80", fffd + fffd + fffd},  // an encoded surrogate
      {"UTF-16LE", "A\x00" "B"s, "A" + fffd},           // odd length
      {"UTF-16LE", "\x00\xD8" "A\x00"s, fffd + "A"},  // high surrogate, then no low one
      {"UTF-16LE", "\x00\xDC" "A\x00"s, fffd + "A"},  // low surrogate alone
      {"UTF-16BE", "\xD8\x00"s, fffd},                 // high surrogate at the end
      {"Shift_JIS", "\x82 x", fffd + " x"},
      {"Shift_JIS", "x\x82", "x" + fffd},
      {"EUC-KR", "\xB0", fffd},
      {"windows-1253", "a\xAA" "b", "a" + fffd + "b"},
      {"ISO-2022-JP", "a\x1B$Bzz\x1B(Bb", "a" + fffd + "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding + ": " + c.bytes);
    std::string got = net::decode_text(c.bytes, c.encoding);
    if (c.encoding == "ISO-2022-JP") {
      // How much of a bad escape sequence one U+FFFD covers differs between decoders; what matters is that
      // the text around it survives and something marks the damage.
      EXPECT_TRUE(got.starts_with("a") && got.ends_with("b") && got.find(fffd) != std::string::npos) << got;
    } else {
      EXPECT_EQ(got, c.text);
    }
  }
}

TEST(DecodeText, AByteOrderMarkOverridesTheLabelAndIsDropped) {
  EXPECT_EQ(net::decode_text("\xEF\xBB\xBFtok\xC3\xA9", "windows-1252"), "toké");
  EXPECT_EQ(net::decode_text("\xFF\xFEt\x00o\x00k\x00"s, "UTF-8"), "tok");
  EXPECT_EQ(net::decode_text("\xFE\xFF\x00t\x00o\x00k"s, "UTF-16LE"), "tok");
  // Only one mark is taken off; a second one is text.
  EXPECT_EQ(net::decode_text("\xEF\xBB\xBF\xEF\xBB\xBFx", "UTF-8"), "\xEF\xBB\xBFx");
  // The label alone does not drop a mark of another encoding.
  EXPECT_EQ(net::decode_text("x\xEF\xBB\xBF", "UTF-8"), "x\xEF\xBB\xBF");
}

TEST(DecodeBody, TakesTheEncodingFromTheContentType) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::string text;
  };
  const Case cases[] = {
      {std::nullopt, "t\xFFk", "t" + fffd + "k"},
      {"text/plain; charset=utf-16le", "t\x00o\x00k\x00"s, "tok"},
      {"text/plain; charset=\" Latin1 \"", "caf\xE9", "café"},
      {"text/plain; charset=klingon", "t\xFFk", "t" + fffd + "k"},
      {"text/plain; charset=latin1; broken", "caf\xE9", "caf" + fffd},
      {"text/plain", "caf\xE9", "caf" + fffd},
      {"text/plain; charset=windows-1252", "\xEF\xBB\xBFtok", "tok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type.value_or("<none>"));
    EXPECT_EQ(net::decode_body(c.body, c.content_type), c.text);
  }
}

TEST(IsBlank, KnowsUnicodeWhiteSpace) {
  struct Case {
    std::string text;
    bool blank;
  };
  const Case cases[] = {
      {"", true},
      {" \t\r\n\v\f", true},
      {"\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xC2\x85\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F", true},
      {"\xE2\x80\x8B", false},  // zero width space is not White_Space
      {"\xEF\xBB\xBF", false},
      {" x ", false},
      {"\xF0\x9F\x98\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(net::is_blank(c.text), c.blank);
  }
}

}  // namespace
