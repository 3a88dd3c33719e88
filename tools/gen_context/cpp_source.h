#pragma once
// Pieces of C++ source text for the generated file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gen_context {

/// A narrow string literal holding exactly `bytes`: every byte outside printable ASCII, the quote, the
/// backslash and '?' (trigraphs) is written as a three-digit octal escape, which never runs into the next byte.
std::string string_literal(std::string_view bytes);

/// `static const std::uint8_t <name>[] = {...};`, at least one element so that an empty array is still valid.
std::string byte_array(std::string_view name, const std::vector<std::uint8_t>& bytes);

}  // namespace gen_context
