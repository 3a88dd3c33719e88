#pragma once
// The page's call message, `{"id": <number>, "cmd": <text>, "args": <object>}`, as the bridge script sends
// it. No GUI header.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "util/result.h"

namespace shell {

struct PageMessage {
  std::int64_t id = 0;
  std::string cmd;
  json::Value args = json::Value::object();
};

/// What reading a message came to: a call; or an error to answer the call `id` with; or, with no usable id,
/// nothing to answer at all (the message is dropped).
struct ReadMessage {
  std::optional<PageMessage> call;
  std::optional<std::int64_t> id;
  std::string error;
};

/// Reads one message text. `args` left out counts as an empty object; any other non-object `args`, a
/// missing or non-text `cmd`, an id that is not a whole number, invalid JSON and texts over the size limit
/// are errors.
ReadMessage read_page_message(std::string_view text);

}  // namespace shell
