#pragma once

#include <string>
#include <string_view>

namespace net {

/// The reason phrase registered for an HTTP status code ("Not Found" for 404), or "<unknown status code>"
/// for a code without one. A server's own reason phrase is never used: it may say anything.
std::string_view reason_phrase(long status);

/// The three-digit code, one blank and the registered reason phrase: "404 Not Found".
std::string status_text(long status);

}  // namespace net
