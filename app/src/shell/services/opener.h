#pragma once
// Opening a path or an address with the desktop's default handler, through GIO: never a shell, never a
// command line of ours.

#include <string>

#include "util/result.h"

namespace shell {

/// Opens `path_or_url`: an address when it starts with a scheme ("https:", "mailto:", ...), a local path
/// otherwise. May start a program and wait for its launch: call it off the GTK thread. The error is GIO's text.
util::Status open_with_default(const std::string& path_or_url);

/// Opens it on a worker thread, dropping the outcome.
void open_in_background(const std::string& path_or_url);

/// Whether the text begins with a URI scheme followed by ":".
bool has_uri_scheme(std::string_view text);

}  // namespace shell
