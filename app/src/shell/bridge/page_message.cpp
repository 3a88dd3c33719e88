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

}  // namespace

ReadMessage read_page_message(std::string_view text) {
  ReadMessage out;
  if (text.size() > kMaxCallMessage) {
    out.error = "the call message is too large";
    return out;
  }
  auto v = json::parse_strict(text);
  if (!v || !v->is_object()) {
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
