#pragma once
// Addresses as error texts show them. An address may carry a user name and password ("user:pass@host");
// an error text is logged and shown to the user, so that part never reaches one.

#include <string>
#include <string_view>

namespace net {

/// `url` without its user information: "https://user:pass@host/p" becomes "https://host/p". The address
/// is read by its text alone (no parsing that could fail or rewrite it): the authority runs from the "//"
/// after the scheme (or at the start) to the next "/", and everything in it up to its last "@" is dropped.
/// A text without an authority is returned as it is.
std::string url_for_text(std::string_view url);

}  // namespace net
