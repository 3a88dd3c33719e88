#include "net/url_text.h"

namespace net {

std::string url_for_text(std::string_view url) {
  // "scheme://" or a scheme-relative "//"; a "//" further on is part of a path.
  const std::size_t scheme_end = url.find("://");
  std::size_t authority = 0;
  if (scheme_end != std::string_view::npos && url.find_first_of("/?#") == scheme_end + 1) {
    authority = scheme_end + 3;
  } else if (url.starts_with("//")) {
    authority = 2;
  } else {
    return std::string(url);
  }
  // Only a "/" ends the authority here, and the last "@" in it counts: a password that holds an unescaped
  // "@", "?" or "#" is still dropped whole, at worst with a query that held an "@".
  std::size_t end = url.find('/', authority);
  if (end == std::string_view::npos) end = url.size();
  const std::size_t at = url.substr(authority, end - authority).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority)) + std::string(url.substr(authority + at + 1));
}

}  // namespace net
