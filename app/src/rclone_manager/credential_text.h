#pragma once
// The storage credential as "rclone.conf" and the tool's `obscure` can carry it. The file is line-based, so a
// line break in the user name would add lines of its own (a second section, or a second `url` that sends the
// password elsewhere); `obscure -` reads one line, so a password with a line break would be cut silently.

#include <string_view>

#include "util/result.h"

namespace rclone_manager {

/// Fails with a message for the user when the user name or the password holds a control character (C0, DEL
/// or C1; line feed and carriage return among them). The texts themselves never appear in the message.
util::Status check_storage_credential(std::string_view user, std::string_view pass);

}  // namespace rclone_manager
