/*
 * Fills the embedded manifest's deployment fields (identifier, updater endpoints and key) from the
 * deployment in force, then packages it with the page files, icons, parsed version and permission
 * grant.
 */
#include "config/deployment.h"
#include "context/app_context.h"
#include "context/embedded.h"

namespace context {

util::Result<AppContext> build_app_context(PageFiles page_files) {
  EmbeddedManifest embedded = embedded_manifest();
  Manifest& m = embedded.manifest;

  auto version = util::parse_semver(m.identity.version);
  if (!version) return util::Error{version.error()};

  const config::Deployment deployment = config::deployment();
  m.identity.identifier = deployment.app_identifier;
  for (const auto& path : embedded.updater_endpoint_paths) m.updater.endpoints.push_back(deployment.api_base + path);
  m.updater.pubkey = deployment.updater_pubkey;

  PackageInfo package{m.identity.product_name, std::move(version).value(), m.identity.authors, m.identity.description,
                      m.identity.package_name};
  Image tray_image = m.tray.image;
  return AppContext{std::move(m), page_files,         embedded_window_icon(),
                    tray_image,   std::move(package), build_permission_grant()};
}

}  // namespace context
