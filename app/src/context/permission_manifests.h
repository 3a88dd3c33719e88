#pragma once
// The window shell's permission manifests as data: for each service, the members of its default set. The
// grant is expanded from these by `build_permission_grant`; nothing else reads them.

#include <string>
#include <vector>

namespace context {

struct PermissionMember {
  enum class Kind {
    allow_command,  // a permission of the same manifest allowing the one command `name`
    default_set,    // a reference to the default set of the manifest keyed `name`
    url_scope,      // a permission allowing no command; `urls` joins the opener's URL scope
  };
  Kind kind = Kind::allow_command;
  std::string name;
  std::vector<std::string> urls;
};

struct PermissionManifest {
  std::string key;  // "core:window", "dialog", ...; the service is the part after the last ':'
  std::vector<PermissionMember> default_set;
};

/// The sixteen manifests, in key order.
const std::vector<PermissionManifest>& permission_manifests();

/// The manifests whose default sets the program's grant names.
const std::vector<std::string>& granted_default_sets();

}  // namespace context
