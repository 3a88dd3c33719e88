/*
 * Builds the application context from the embedded page files and checks its contents. These are
 * the manifest values, the package fields, the size of the permission grant, the values a
 * deployment supplies, and the decoded images. DeploymentGuard swaps the process-wide deployment
 * for one test and restores the previous one when it goes out of scope.
 */
#include "context/app_context.h"

#include <gtest/gtest.h>

#include "config/deployment.h"

namespace context {
namespace {

/// Installs a deployment for one test and puts back the one in force before it.
class DeploymentGuard {
 public:
  // old_ is initialised before the body installs the new deployment, so it holds the one that was
  // in force before.
  explicit DeploymentGuard(config::Deployment d) : old_(config::deployment()) { config::install_deployment(d); }
  ~DeploymentGuard() { config::install_deployment(old_); }

 private:
  config::Deployment old_;
};

// A failed build is reported with its error message before value() is taken.
AppContext build() {
  auto ctx = build_app_context(embedded_page_files());
  EXPECT_TRUE(ctx.ok()) << ctx.error();
  return std::move(ctx).value();
}

TEST(AppContext, ManifestValues) {
  const AppContext ctx = build();
  const Manifest& m = ctx.manifest;

  EXPECT_EQ(m.identity.product_name, "Korrin Tarvine Cloud");
  EXPECT_EQ(m.identity.version, "0.1.4");
  EXPECT_EQ(m.identity.package_name, "korrin-tarvine-cloud");
  EXPECT_EQ(m.identity.description, "Korrin Tarvine Cloud \u2014 private desktop sync client");
  EXPECT_EQ(m.identity.authors, "");

  const WindowConfig& w = m.window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Korrin Tarvine Cloud");
  EXPECT_EQ(w.width, 380);
  EXPECT_EQ(w.height, 560);
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.center && w.visible && w.focus && w.decorations && w.closable && w.shadow);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.skip_taskbar ||
               w.content_protected);

  EXPECT_EQ(m.tray.id, "main");
  EXPECT_TRUE(m.tray.icon_as_template);
  EXPECT_EQ(m.tray.title, std::nullopt);
  EXPECT_EQ(m.tray.tooltip, "Korrin Tarvine Cloud");

  EXPECT_EQ(m.security.csp, std::nullopt);
  EXPECT_FALSE(m.security.freeze_prototype || m.security.asset_protocol || m.security.isolation);
  EXPECT_TRUE(m.security.asset_scope.empty());
  EXPECT_TRUE(m.global_bridge);

  EXPECT_EQ(m.bundle.frontend_dist, "../ui");
  EXPECT_EQ(m.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(m.bundle.external_bin, std::vector<std::string>{"bin/rclone"});

  EXPECT_EQ(ctx.package.name, "Korrin Tarvine Cloud");
  // The manifest's version 0.1.4 must parse to major 0, minor 1, patch 4 with two empty extra
  // parts.
  EXPECT_EQ(ctx.package.version, (util::SemVer{0, 1, 4, "", ""}));
  EXPECT_EQ(ctx.package.package_name, "korrin-tarvine-cloud");
  EXPECT_EQ(ctx.package.description, m.identity.description);
  // 107 is the size of the full allowed key list spelled out in the permission grant tests.
  EXPECT_EQ(ctx.grant.allowed.size(), 107u);
}

TEST(AppContext, DeploymentSuppliesIdentifierAndUpdater) {
  // Fields are the API base, the default credential, the app identifier and the updater public
  // key; the expected updater endpoint is the API base followed by /download/updater/latest.json.
  DeploymentGuard guard({"http://127.0.0.1:4711/base", {}, "org.example.test", "cHVia2V5"});
  const AppContext ctx = build();
  EXPECT_EQ(ctx.manifest.identity.identifier, "org.example.test");
  EXPECT_EQ(ctx.manifest.updater.endpoints,
            std::vector<std::string>{"http://127.0.0.1:4711/base/download/updater/latest.json"});
  EXPECT_EQ(ctx.manifest.updater.pubkey, "cHVia2V5");
}

TEST(AppContext, ImagesAreDecodedRgbaOfTheirFixedSizes) {
  const AppContext ctx = build();
  struct Case {
    const char* name;
    Image image;
    std::uint32_t side;
  };
  const Case cases[] = {
      {"default window icon", ctx.default_window_icon, 32},
      {"tray image", ctx.tray_image, 256},
      {"manifest tray image", ctx.manifest.tray.image, 256},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.image.width, c.side) << c.name;
    EXPECT_EQ(c.image.height, c.side) << c.name;
    // Four bytes per pixel: a 32 pixel square holds 32 * 32 * 4 = 4096 bytes, and a 256 pixel
    // square holds 262144.
    EXPECT_EQ(c.image.rgba.size(), std::size_t{c.side} * c.side * 4) << c.name;
  }
  // The emblem stands on a transparent ground: a corner pixel is fully transparent, and some pixel is not.
  for (const Image& image : {ctx.default_window_icon, ctx.tray_image}) {
    ASSERT_FALSE(image.rgba.empty());
    // Index 3 is the alpha byte of the top-left pixel.
    EXPECT_EQ(image.rgba[3], 0);
    bool opaque = false;
    // Stepping by 4 from index 3 visits only alpha bytes; one fully opaque pixel is enough.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) opaque = opaque || image.rgba[i] == 255;
    EXPECT_TRUE(opaque);
  }
}

}  // namespace
}  // namespace context
