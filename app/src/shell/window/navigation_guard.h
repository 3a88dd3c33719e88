#pragma once
// Keeps the window on the program's own pages: no navigation, new window or drop takes the view anywhere
// else, in the main frame or in a frame of the page.

#include <webkit2/webkit2.h>

#include "context/permission_grant.h"

namespace shell {

/// From now on the view loads only pages of the program's own scheme. A link clicked, or a new window asked
/// for, whose address is within the opener's URL scope opens in the default browser instead; every other
/// load elsewhere is refused. Files and links dropped on the view are refused. `grant` outlives the view.
void keep_on_own_pages(WebKitWebView* view, const context::PermissionGrant& grant);

}  // namespace shell
