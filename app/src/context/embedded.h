#pragma once
// What the build's generator writes from "app/manifest.json", the page folder and the icons. Only
// `build_app_context` and the tests read these; the shell receives them inside the AppContext.

#include <string>
#include <vector>

#include "context/app_context.h"

namespace context {

struct EmbeddedManifest {
  /// Everything but the deployment's settings: `identity.identifier` and the updater's endpoints and key stay
  /// empty; `tray.image` is the embedded tray image.
  Manifest manifest;
  /// Appended to the deployment's api_base to form the updater's endpoints.
  std::vector<std::string> updater_endpoint_paths;
};

EmbeddedManifest embedded_manifest();

/// "icons/32x32.png" (32 x 32), the first bundle icon; empty (0 x 0) when the build found no such file.
Image embedded_window_icon();
/// "icons/icon.png" (256 x 256); empty (0 x 0) when the build found no such file.
Image embedded_tray_image();

}  // namespace context
