#pragma once
// The program's own page scheme: "korrin://localhost/<path>" answers the embedded page file stored under
// "/<path>", decompressed for each request; any other path answers not-found.

#include <webkit2/webkit2.h>

#include "context/app_context.h"

namespace shell {

/// Registers the scheme on `web_context` as a secure one. `files` must live as long as the program. With
/// `folder` (test-only executable), the files of that folder are served instead.
void register_page_scheme(WebKitWebContext* web_context, const context::PageFiles* files,
                          const std::string& folder = {});

/// The address of a page file, e.g. page_url("index.html") = "korrin://localhost/index.html".
std::string page_url(std::string_view file);

}  // namespace shell
