#pragma once
// Where the sync tool is and what it is told about the storage: the one remote of "rclone.conf".

#include <string>
#include <string_view>

#include "util/result.h"

namespace rclone_manager {

/// Name of the one remote in "rclone.conf".
inline constexpr std::string_view REMOTE_NAME = "korrin_cloud";

/// The storage address: the deployment's base address plus "/dav".
std::string WEBDAV_URL();

/// The tool beside the executable when present, else the bare name for the search path.
std::string rclone_binary();

/// "rclone.conf" in the application data folder.
std::string rclone_config_path();

/// Writes "rclone.conf" (one WebDAV remote, the password obscured by the tool itself, owner-only mode).
/// Fails with the system error's text when the tool cannot be run or the file cannot be written, and before
/// anything is run or written when the user name or password holds a control character (credential_text.h).
util::Status configure_remote(const std::string& webdav_url, const std::string& user, const std::string& pass);

}  // namespace rclone_manager
