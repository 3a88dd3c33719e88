#pragma once
// The one permission grant of the program's window and the tables that follow from it: which of the window
// shell's service commands ("plugin:<service>|<command>") the page may call, and the opener's URL scope.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace context {

enum class Origin { local, remote };

struct GrantRecord {
  std::vector<std::string> windows;   // label patterns (glob)
  std::vector<std::string> webviews;  // label patterns (glob)
  Origin origin = Origin::local;
};

struct PermissionGrant {
  /// Keyed by command key, byte order; 107 entries.
  std::map<std::string, GrantRecord> allowed;
  std::map<std::string, GrantRecord> denied;
  /// The opener service's allowed URL patterns (glob), in order.
  std::vector<std::string> opener_url_scope;
};

/// The grant expanded from the default sets of the granted permission manifests.
PermissionGrant build_permission_grant();

/// Whether a service call may run: not denied, and allowed for the caller's origin kind and for its window
/// label or web-view label.
bool service_call_allowed(const PermissionGrant& grant, std::string_view command_key, std::string_view window_label,
                          std::string_view webview_label, Origin origin);

/// Whether the opener may open `url`.
bool url_in_opener_scope(const PermissionGrant& grant, std::string_view url);

}  // namespace context
