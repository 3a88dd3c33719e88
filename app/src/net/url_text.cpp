#include "net/url_text.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace net {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDeleter {
  void operator()(char* p) const { curl_free(p); }
};

// Where the authority starts: after "scheme://" (a scheme being what comes before the first of ":/?#") or
// after a leading "//"; npos when the text has none.
std::size_t authority_start(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos && url.find_first_of("/?#") == scheme_end + 1) return scheme_end + 3;
  if (url.starts_with("//")) return 2;
  return std::string_view::npos;
}

bool has_part(CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  const bool found = curl_url_get(u, part, &raw, 0) == CURLUE_OK && raw != nullptr;
  std::unique_ptr<char, TextDeleter> owned(raw);
  return found;
}

std::string without(std::string_view url, std::size_t from, std::size_t at) {
  return std::string(url.substr(0, from)) + std::string(url.substr(at + 1));
}

// Everything from the authority's start to the last "@" dropped: where the parser cannot say where a login
// ends, the text errs towards showing less.
std::string without_anything_like_a_login(std::string_view url, std::size_t authority) {
  const std::size_t at = url.rfind('@');
  return at == std::string_view::npos || at < authority ? std::string(url) : without(url, authority, at);
}

}  // namespace

std::string url_for_text(std::string_view url) {
  const std::size_t authority = authority_start(url);
  if (authority == std::string_view::npos) return std::string(url);

  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  const std::string text(url);  // the parser wants a terminated text
  const bool parses = parsed && text.find('\0') == std::string::npos &&
                      curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  if (!parses) return without_anything_like_a_login(url, authority);
  if (!has_part(parsed.get(), CURLUPART_USER) && !has_part(parsed.get(), CURLUPART_PASSWORD) &&
      !has_part(parsed.get(), CURLUPART_OPTIONS)) {
    return std::string(url);
  }
  // The parser found a login, so the authority (up to the first of "/?#") holds exactly one "@", ending it.
  const std::size_t end = std::min(url.find_first_of("/?#", authority), url.size());
  const std::size_t at = url.substr(0, end).find('@', authority);
  return at == std::string_view::npos ? without_anything_like_a_login(url, authority) : without(url, authority, at);
}

}  // namespace net
