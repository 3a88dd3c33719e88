#include "rclone_manager/credential_text.h"

#include <string>

#include "util/utf8.h"

namespace rclone_manager {

namespace {

// C0, DEL and C1 (U+0080 to U+009F); bytes that are no well-formed UTF-8 are none of them.
bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = util::decode_at(text, i);
    if (!cp) {
      ++i;
      continue;
    }
    if (cp->value < 0x20 || (cp->value >= 0x7F && cp->value <= 0x9F)) return true;
    i += cp->length;
  }
  return false;
}

util::Error refused(std::string_view what) {
  return util::Error{"The storage " + std::string(what) +
                     " contains a line break or another control character, which the sync configuration cannot hold"};
}

}  // namespace

util::Status check_storage_credential(std::string_view user, std::string_view pass) {
  if (holds_control_character(user)) return refused("user name");
  if (holds_control_character(pass)) return refused("password");
  return {};
}

}  // namespace rclone_manager
