#pragma once
// Opening a path or an address with the desktop's default handler, through GIO: never a shell, never a
// command line of ours. A path is always a path and an address always an address: a folder named
// "foo:bar" is never taken for an address.

#include <string>

#include "util/result.h"

namespace shell {

/// Opens an address ("https:", "mailto:", ...). May start a program and wait for its launch: call it off the
/// GTK thread. The error is GIO's text.
util::Status open_address(const std::string& url);

/// Opens a local file or folder named by `path` (relative paths against the working folder). Same caveats.
util::Status open_local_path(const std::string& path);

/// Opens an address on a worker thread, dropping the outcome.
void open_in_background(const std::string& url);

/// Shows the item at the absolute `path` in the desktop's file manager: selected in its folder where the
/// session offers the file manager interface, else its parent folder opened, provided that is an existing
/// folder. Anything else is refused: nothing but a folder is ever opened. Call it off the GTK thread.
util::Status reveal_in_folder(const std::string& path);

}  // namespace shell
