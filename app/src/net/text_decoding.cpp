#include "net/text_decoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "util/ascii.h"
#include "util/utf8.h"
#include "util/white_space.h"

namespace net {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// --- Content-Type -------------------------------------------------------------------------------------

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_ows(char c) { return c == ' ' || c == '\t'; }

class MediaTypeReader {
 public:
  explicit MediaTypeReader(std::string_view s) : s_(s) {}

  // type "/" subtype *( OWS ";" OWS [ name "=" ( token / quoted-string ) ] ), surrounding OWS allowed.
  // Empty parameters ("text/plain;") are let through, as browsers do.
  std::optional<std::string> charset() {
    skip_ows();
    if (token().empty() || !take('/') || token().empty()) return std::nullopt;
    std::optional<std::string> charset;
    skip_ows();
    while (i_ < s_.size()) {
      if (!take(';')) return std::nullopt;
      skip_ows();
      if (i_ == s_.size() || s_[i_] == ';') continue;
      std::string_view name = token();
      if (name.empty() || !take('=')) return std::nullopt;
      std::optional<std::string> value = (i_ < s_.size() && s_[i_] == '"') ? quoted_string() : token_value();
      if (!value) return std::nullopt;
      if (!charset && util::ascii_iequals(name, "charset")) charset = std::move(value);
      skip_ows();
    }
    return charset;
  }

 private:
  void skip_ows() {
    while (i_ < s_.size() && is_ows(s_[i_])) ++i_;
  }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  std::string_view token() {
    std::size_t start = i_;
    while (i_ < s_.size() && is_tchar(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  std::optional<std::string> token_value() {
    std::string_view t = token();
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  std::optional<std::string> quoted_string() {
    ++i_;  // opening quote
    std::string out;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return out;
      if (c == '\\') {
        if (i_ == s_.size()) return std::nullopt;
        c = s_[i_++];
      }
      out.push_back(c);
    }
    return std::nullopt;  // unterminated
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// --- Decoders -----------------------------------------------------------------------------------------

// The converter's name in glibc for each encoding that glibc decodes. Where the web's encoding is a
// superset of the one its name suggests, the superset is named: the web reads "GBK" with the gb18030
// decoder, "Shift_JIS" as Microsoft's code page 932, "EUC-KR" as code page 949 and "Big5" with the Hong
// Kong extensions. ISO-8859-8-I differs from ISO-8859-8 only in display direction, not in characters.
struct Converter {
  std::string_view encoding;
  const char* iconv_name;
  // Bytes to skip past a malformed sequence: one for byte-oriented encodings, a whole code unit for UTF-16.
  std::size_t unit;
};

constexpr auto kConverters = std::to_array<Converter>({
    {"IBM866", "IBM866", 1},           {"ISO-8859-2", "ISO-8859-2", 1},     {"ISO-8859-3", "ISO-8859-3", 1},
    {"ISO-8859-4", "ISO-8859-4", 1},   {"ISO-8859-5", "ISO-8859-5", 1},     {"ISO-8859-6", "ISO-8859-6", 1},
    {"ISO-8859-7", "ISO-8859-7", 1},   {"ISO-8859-8", "ISO-8859-8", 1},     {"ISO-8859-8-I", "ISO-8859-8", 1},
    {"ISO-8859-10", "ISO-8859-10", 1}, {"ISO-8859-13", "ISO-8859-13", 1},   {"ISO-8859-14", "ISO-8859-14", 1},
    {"ISO-8859-15", "ISO-8859-15", 1}, {"ISO-8859-16", "ISO-8859-16", 1},   {"KOI8-R", "KOI8-R", 1},
    {"KOI8-U", "KOI8-U", 1},           {"macintosh", "MACINTOSH", 1},       {"windows-874", "WINDOWS-874", 1},
    {"windows-1250", "CP1250", 1},     {"windows-1251", "CP1251", 1},       {"windows-1252", "CP1252", 1},
    {"windows-1253", "CP1253", 1},     {"windows-1254", "CP1254", 1},       {"windows-1255", "CP1255", 1},
    {"windows-1256", "CP1256", 1},     {"windows-1257", "CP1257", 1},       {"windows-1258", "CP1258", 1},
    {"x-mac-cyrillic", "MAC-CYRILLIC", 1}, {"GBK", "GB18030", 1},           {"gb18030", "GB18030", 1},
    {"Big5", "BIG5-HKSCS", 1},         {"EUC-JP", "EUC-JP", 1},             {"ISO-2022-JP", "ISO-2022-JP", 1},
    {"Shift_JIS", "CP932", 1},         {"EUC-KR", "CP949", 1},              {"UTF-16LE", "UTF-16LE", 2},
    {"UTF-16BE", "UTF-16BE", 2},
});

// Without a usable converter the text still has to come out: ASCII stays, every other byte is unreadable.
std::string ascii_or_replacement(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(c);
    } else {
      out += kReplacement;
    }
  }
  return out;
}

std::string decode_with_iconv(std::string_view bytes, const Converter& conv) {
  iconv_t cd = iconv_open("UTF-8", conv.iconv_name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return ascii_or_replacement(bytes);

  std::string out;
  std::array<char, 4096> buffer{};
  char* in = const_cast<char*>(bytes.data());  // iconv's signature; the input is never written
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* o = buffer.data();
    std::size_t o_left = buffer.size();
    std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    int err = errno;
    out.append(buffer.data(), buffer.size() - o_left);
    if (r != static_cast<std::size_t>(-1) || err == E2BIG) continue;
    out += kReplacement;
    if (err == EILSEQ) {
      std::size_t skip = std::min(conv.unit, in_left);
      in += skip;
      in_left -= skip;
    } else {
      // EINVAL: the input ends inside a sequence, which counts as one malformed sequence.
      in_left = 0;
    }
  }
  // A stateful converter may still hold a character back (CP1258 waits for a combining mark): flush it.
  for (;;) {
    char* o = buffer.data();
    std::size_t o_left = buffer.size();
    std::size_t r = iconv(cd, nullptr, nullptr, &o, &o_left);
    int err = errno;
    out.append(buffer.data(), buffer.size() - o_left);
    if (r != static_cast<std::size_t>(-1) || err != E2BIG) break;
  }
  iconv_close(cd);
  return out;
}

std::string decode_x_user_defined(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    util::append_utf8(out, b < 0x80 ? b : 0xF780u + (b - 0x80u));
  }
  return out;
}

}  // namespace

std::optional<std::string> charset_parameter(std::optional<std::string_view> content_type) {
  if (!content_type) return std::nullopt;
  for (char c : *content_type) {
    auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b <= 0x7E))) return std::nullopt;
  }
  return MediaTypeReader(*content_type).charset();
}

std::string decode_text(std::string_view bytes, std::string_view encoding) {
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    encoding = "UTF-8";
  } else if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    encoding = "UTF-16LE";
  } else if (bytes.starts_with("\xFE\xFF")) {
    bytes.remove_prefix(2);
    encoding = "UTF-16BE";
  }

  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
  if (encoding == "x-user-defined") return decode_x_user_defined(bytes);
  for (const Converter& conv : kConverters) {
    if (conv.encoding == encoding) return decode_with_iconv(bytes, conv);
  }
  return util::lossy_utf8(bytes);
}

std::string decode_body(std::string_view body, std::optional<std::string_view> content_type) {
  std::optional<std::string> label = charset_parameter(content_type);
  std::optional<std::string_view> encoding = label ? encoding_for_label(*label) : std::nullopt;
  return decode_text(body, encoding.value_or("UTF-8"));
}

bool is_blank(std::string_view utf8) { return util::trim_white_space(utf8).empty(); }

}  // namespace net
