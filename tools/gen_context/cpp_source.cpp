/*
 * Turns raw bytes into C++ source text, either an escaped string literal or a uint8_t array
 * initializer, so that generated files hold the data exactly.
 */
#include "cpp_source.h"

#include <cstdio>

namespace gen_context {

std::string string_literal(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char esc[5];
      // The buffer holds the backslash, three octal digits and the terminating NUL; a byte never
      // needs more than three digits.
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  out += '"';
  return out;
}

std::string byte_array(std::string_view name, const std::vector<std::uint8_t>& bytes) {
  std::string out = "static const std::uint8_t ";
  out += name;
  out += "[] = {";
  if (bytes.empty()) out += "0";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A line break every 24 values keeps the generated lines short.
    if (i % 24 == 0) out += "\n ";
    out += ' ';
    out += std::to_string(bytes[i]);
    out += ',';
  }
  out += "\n};\n";
  return out;
}

}  // namespace gen_context
