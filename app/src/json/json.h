#pragma once
// The one JSON layer of the program. Records keep their keys in declaration order; texts are escaped only
// where JSON requires it (non-ASCII stays UTF-8); stored JSON is read strictly.

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace json {

/// A JSON value whose objects keep insertion order.
using Value = nlohmann::ordered_json;

/// No whitespace between tokens: the form sent to the page and kept in the credential store.
std::string compact(const Value& v);

/// Two-space indented, "key": value, no line break after the last brace: the form of files.
std::string pretty(const Value& v);

/// How deep arrays and objects may nest in any JSON the program reads (settings file, stored credential, page
/// messages, ...). Writing and destroying a value recurse once per level; bounding what is read keeps every
/// value the program holds far from the end of a thread's stack.
inline constexpr int kMaxNesting = 64;

/// Exactly one JSON value, optionally surrounded by space, tab, line feed or carriage return. Returns none
/// for anything else: invalid UTF-8, a byte-order mark, comments, trailing text, a key twice in one object,
/// arrays or objects nested more than `kMaxNesting` deep.
std::optional<Value> parse_strict(std::string_view text);

/// As `parse_strict`, naming the fault: "not valid JSON text" or "nested more than 64 levels deep".
util::Result<Value> parse_strict_or_fault(std::string_view text);

/// The fields of a record, in the order of `keys`, read from either form a stored record may take:
/// an object (keys compared exactly, other keys skipped, a missing key gives nullptr) or an array of
/// exactly `keys.size()` values in field order. None for any other value. Types are the caller's to check.
std::optional<std::vector<const Value*>> record_fields(const Value& v, std::initializer_list<std::string_view> keys);

/// Reads an optional text field: missing or null give an engaged outer optional holding none; a string gives
/// the text; any other type gives none (invalid).
std::optional<std::optional<std::string>> optional_text(const Value* field);

/// A required text field: the string, or none when missing or of another type.
std::optional<std::string> required_text(const Value* field);

/// A required boolean field: the value, or none when missing or of another type.
std::optional<bool> required_bool(const Value* field);

/// `null` for none, the string otherwise.
Value optional_text_value(const std::optional<std::string>& text);

}  // namespace json
