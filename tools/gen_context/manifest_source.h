#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gen_context {

struct ManifestSource {
  /// The C++ definition of `context::embedded_manifest()`.
  std::string cpp;
  /// Resolved against the manifest's folder.
  std::filesystem::path page_folder;
  std::filesystem::path window_icon;  // the first bundle icon
  std::filesystem::path tray_icon;
  /// identity.version: only characters of a semantic version.
  std::string version;
};

/// Reads the application manifest. Every key is required and none other is allowed, so that a misspelt
/// setting stops the build instead of silently keeping a default. Throws BuildError naming the file and key.
ManifestSource read_manifest(const std::filesystem::path& manifest_file);

}  // namespace gen_context
