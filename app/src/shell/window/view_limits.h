#pragma once
// Keeps the view from fetching, saving or taking over anything the page did not ask for: no download is
// started, the context menu offers only editing, and no element goes full screen.

#include <webkit2/webkit2.h>

namespace shell {

/// From now on: every download of the view's context (a link's "download", a response it cannot show, the
/// context menu) is cancelled before anything is written, with a line on standard error; the context menu
/// keeps only the items that edit or copy the page's own text, and none when that leaves nothing; full-screen
/// requests are refused.
void limit_view(WebKitWebContext* context, WebKitWebView* view);

}  // namespace shell
