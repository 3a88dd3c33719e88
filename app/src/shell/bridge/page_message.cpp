#include "shell/bridge/page_message.h"

#include <cmath>

#include "shell/bridge/bridge_script.h"

namespace shell {
namespace {

std::optional<std::int64_t> message_id(const json::Value& v) {
  auto it = v.find("id");
  if (it == v.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    // Page numbers are doubles; only whole ones within the exact range are ids.
    const double d = it->get<double>();
    if (std::trunc(d) == d && std::fabs(d) <= 9007199254740991.0) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// Reads the top-level "id" of a message that as a whole cannot be read (not valid JSON, too deep, too
// large), so that its call can still be answered with the fault. The bridge script writes the id first;
// reading stops at the first fault, at the id, or past the nesting bound.
class LeadingId : public nlohmann::json_sax<json::Value> {
 public:
  std::optional<std::int64_t> id;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t v) override { return number(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return number(v); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& k) override {
    at_id_key_ = depth_ == 1 && k == "id";
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool scalar() {
    at_id_key_ = false;
    return true;
  }
  bool number(double d) {
    if (at_id_key_) {
      if (std::trunc(d) == d && std::fabs(d) <= 9007199254740991.0) id = static_cast<std::int64_t>(d);
      return false;
    }
    return true;
  }
  bool open() {
    if (depth_ == 0 && opened_) return false;
    opened_ = true;
    at_id_key_ = false;
    return ++depth_ <= json::kMaxNesting;
  }
  bool close() {
    --depth_;
    return depth_ > 0;
  }
  int depth_ = 0;
  bool opened_ = false;
  bool at_id_key_ = false;
};

std::optional<std::int64_t> leading_id(std::string_view text) {
  LeadingId reader;
  (void)json::Value::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json,
                               /*strict=*/false);
  return reader.id;
}

// The start of an oversized message, enough to hold its id.
constexpr std::size_t kIdPrefix = 256;

}  // namespace

ReadMessage read_page_message(std::string_view text) {
  ReadMessage out;
  if (text.size() > kMaxCallMessage) {
    out.id = leading_id(text.substr(0, kIdPrefix));
    out.error = "the call message is too large";
    return out;
  }
  auto v = json::parse_strict_or_fault(text);
  if (!v) {
    out.id = leading_id(text);
    out.error = "the call message cannot be read: " + v.error();
    return out;
  }
  if (!v->is_object()) {
    out.error = "the call message is not a JSON object";
    return out;
  }
  out.id = message_id(*v);
  if (!out.id) {
    out.error = "the call message has no whole-number id";
    return out;
  }
  auto cmd = v->find("cmd");
  if (cmd == v->end() || !cmd->is_string()) {
    out.error = "the call message has no command name";
    return out;
  }
  PageMessage m;
  m.id = *out.id;
  m.cmd = cmd->get<std::string>();
  if (auto args = v->find("args"); args != v->end()) {
    if (!args->is_object()) {
      out.error = "the arguments of " + m.cmd + " are not a JSON object";
      return out;
    }
    m.args = std::move(*args);
  }
  out.call = std::move(m);
  return out;
}

}  // namespace shell
