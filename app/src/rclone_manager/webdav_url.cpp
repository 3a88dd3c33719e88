/*
 * Builds the WebDAV address by adding "/dav" to the deployment's API base.
 */
#include "config/deployment.h"
#include "rclone_manager/remote_config.h"

namespace rclone_manager {

std::string WEBDAV_URL() { return config::deployment().api_base + "/dav"; }

}  // namespace rclone_manager
