#pragma once
// Settings of this deployment of the program, read once at start from "deployment.json" beside the
// executable. Built-in defaults come from the build; the default storage credential exists only in the file.

#include <filesystem>
#include <string>

#include "credential/storage_credential.h"
#include "util/result.h"

namespace config {

struct Deployment {
  /// The file server's base address, without a trailing slash; every server address is this plus a path.
  std::string api_base;
  /// Stored and returned when the credential store holds no readable storage credential.
  credential::StorageCredential default_storage_credential;
  std::string app_identifier;
  /// Base64 of a minisign public-key file.
  std::string updater_pubkey;
};

/// The built-in values: the build's defaults and an empty storage credential.
Deployment deployment_defaults();

/// Reads a deployment file. A missing file gives the defaults; keys left out keep their defaults. A file
/// that cannot be read or is invalid gives an error naming the file and the fault.
util::Result<Deployment> load_deployment(const std::filesystem::path& file);

/// "deployment.json" beside the executable (in the working folder when the executable's cannot be had).
std::filesystem::path deployment_path();

/// The deployment in force: the defaults until `install_deployment` is called (once, at start; tests too).
Deployment deployment();
void install_deployment(Deployment d);

}  // namespace config
