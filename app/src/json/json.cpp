#include "json/json.h"

#include <set>

namespace json {

namespace {
constexpr auto kNeverThrow = Value::error_handler_t::replace;
}

std::string compact(const Value& v) { return v.dump(-1, ' ', false, kNeverThrow); }

std::string pretty(const Value& v) { return v.dump(2, ' ', false, kNeverThrow); }

std::optional<Value> parse_strict(std::string_view text) {
  auto v = parse_strict_or_fault(text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

util::Result<Value> parse_strict_or_fault(std::string_view text) {
  const util::Error invalid{"not valid JSON text"};
  // The parser would silently skip a UTF-8 byte-order mark; stored JSON may not start with one.
  if (text.starts_with("\xEF\xBB\xBF")) return invalid;
  // The parser takes a NUL byte for the end of its input and would accept "{}\0anything". JSON text never
  // holds a raw NUL (not between tokens, not inside a string), so the whole text is read by its length.
  if (text.find('\0') != std::string_view::npos) return invalid;

  // The parser keeps the last of two equal keys; stored records treat that as invalid instead.
  std::vector<std::set<std::string>> keys_seen;
  bool duplicate = false;
  // The parser itself keeps its nesting on the heap; a value past the bound is discarded as it is read, so
  // nothing of it is built.
  bool too_deep = false;
  auto watch_keys = [&](int depth, Value::parse_event_t event, Value& parsed) {
    switch (event) {
      case Value::parse_event_t::array_start:
        if (depth >= kMaxNesting) too_deep = true;
        return !too_deep;
      case Value::parse_event_t::object_start:
        if (depth >= kMaxNesting) too_deep = true;
        keys_seen.emplace_back();
        return !too_deep;
      case Value::parse_event_t::object_end:
        if (!keys_seen.empty()) keys_seen.pop_back();
        break;
      case Value::parse_event_t::key:
        if (!keys_seen.empty() && !keys_seen.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default:
        break;
    }
    return true;
  };
  Value v = Value::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false,
                         /*ignore_comments=*/false);
  if (too_deep) return util::Error{"nested more than " + std::to_string(kMaxNesting) + " levels deep"};
  if (v.is_discarded() || duplicate) return invalid;
  return v;
}

std::optional<std::vector<const Value*>> record_fields(const Value& v, std::initializer_list<std::string_view> keys) {
  std::vector<const Value*> fields;
  fields.reserve(keys.size());
  if (v.is_object()) {
    for (std::string_view key : keys) {
      auto it = v.find(std::string(key));
      fields.push_back(it == v.end() ? nullptr : &*it);
    }
    return fields;
  }
  if (v.is_array() && v.size() == keys.size()) {
    for (const Value& element : v) fields.push_back(&element);
    return fields;
  }
  return std::nullopt;
}

std::optional<std::optional<std::string>> optional_text(const Value* field) {
  if (field == nullptr || field->is_null()) return std::optional<std::string>{};
  if (field->is_string()) return std::optional<std::string>{field->get<std::string>()};
  return std::nullopt;
}

std::optional<std::string> required_text(const Value* field) {
  if (field == nullptr || !field->is_string()) return std::nullopt;
  return field->get<std::string>();
}

std::optional<bool> required_bool(const Value* field) {
  if (field == nullptr || !field->is_boolean()) return std::nullopt;
  return field->get<bool>();
}

Value optional_text_value(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value(nullptr);
}

}  // namespace json
