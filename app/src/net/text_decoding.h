#pragma once
// Reply bodies as text, read the way a web browser reads them: the charset named by the Content-Type,
// resolved through the web's table of encoding labels, overridden by a byte-order mark. Decoding never fails:
// whatever the bytes, the result is valid UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace net {

/// The "charset" parameter of a Content-Type value, unquoted. None when there is no value, when it holds a
/// byte other than printable ASCII and tab, when it is not a media type (type/subtype, then parameters), or
/// when it has no charset parameter. Of two charset parameters the first counts.
std::optional<std::string> charset_parameter(std::optional<std::string_view> content_type);

/// The canonical name of the encoding a label names ("UTF-8", "Shift_JIS", "UTF-16LE", ...), compared
/// without case and with ASCII white space around it ignored; none for a label that names no encoding.
std::optional<std::string_view> encoding_for_label(std::string_view label);

/// The bytes as UTF-8 text. A byte-order mark at the start (EF BB BF, then FF FE, then FE FF) chooses UTF-8,
/// UTF-16LE or UTF-16BE and is dropped; otherwise the bytes are read in `encoding` (a canonical name from
/// `encoding_for_label`, anything else meaning UTF-8). Each malformed sequence becomes U+FFFD.
std::string decode_text(std::string_view bytes, std::string_view encoding);

/// The body of a reply as text: `decode_text` with the encoding of the Content-Type's charset, UTF-8 when
/// there is none or it names no encoding.
std::string decode_body(std::string_view body, std::optional<std::string_view> content_type);

/// True when the UTF-8 text is empty or holds nothing but Unicode White_Space characters.
bool is_blank(std::string_view utf8);

}  // namespace net
