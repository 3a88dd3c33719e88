#include "shell/services/opener.h"

#include <gio/gio.h>

#include "shell/main_thread.h"

namespace shell {

bool has_uri_scheme(std::string_view text) {
  // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":". A single letter is taken as a path.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

util::Status open_with_default(const std::string& path_or_url) {
  std::string uri;
  if (has_uri_scheme(path_or_url)) {
    uri = path_or_url;
  } else {
    GFile* file = g_file_new_for_path(path_or_url.c_str());
    char* u = g_file_get_uri(file);
    uri = u;
    g_free(u);
    g_object_unref(file);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "cannot open " + path_or_url;
    if (error) g_error_free(error);
    return util::Error{text};
  }
  return {};
}

void open_in_background(const std::string& path_or_url) {
  run_detached([path_or_url] { (void)open_with_default(path_or_url); });
}

}  // namespace shell
