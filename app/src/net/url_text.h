#pragma once
// Addresses as error texts show them. An address may carry a user name and password ("user:pass@host");
// an error text is logged and shown to the user, so that part never reaches one.

#include <string>
#include <string_view>

namespace net {

/// `url` without its user information: "https://user:pass@host/p" becomes "https://host/p". The address is
/// read by the HTTP client's own URL parser, so the part dropped is the one a request would send as the
/// login, and nothing else: an "@" in the path, query or fragment stays ("https://host?x=a@b" is shown as it
/// is). Apart from that part the text is shown as given, not as the parser would rewrite it.
///
/// A text the parser refuses is no address a request could reach; since it may still hold a password the
/// user meant (one with an unescaped "/", say), everything from the "//" after its scheme up to its last
/// "@" is dropped. A text without "//" after a scheme or at the start is returned as it is.
std::string url_for_text(std::string_view url);

}  // namespace net
