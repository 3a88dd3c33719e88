/*
 * Expands the granted manifests' default sets into one grant: allowed command keys, all tied to a
 * single record for window "main" with local origin, plus the opener's URL patterns. Checks look a
 * command key up in the denied map before the allowed map, then match the caller's labels against
 * the record's glob patterns.
 */
#include "context/permission_grant.h"

#include <fnmatch.h>

#include <set>

#include "context/permission_manifests.h"

namespace context {

namespace {

const PermissionManifest* find_manifest(const std::string& key) {
  for (const auto& m : permission_manifests()) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

// The service is the text after the last colon, so "core:opener" gives "opener"; a key without a
// colon is used whole.
std::string service_of(const std::string& manifest_key) {
  auto colon = manifest_key.rfind(':');
  return colon == std::string::npos ? manifest_key : manifest_key.substr(colon + 1);
}

/// Adds what the default set of `manifest_key` grants; `expanded` keeps a set from being expanded twice, so a
/// reference cycle in the data cannot recurse without end.
void expand_default_set(const std::string& manifest_key, const GrantRecord& record, std::set<std::string>& expanded,
                        PermissionGrant& grant) {
  if (!expanded.insert(manifest_key).second) return;
  const PermissionManifest* manifest = find_manifest(manifest_key);
  if (manifest == nullptr) return;
  for (const auto& member : manifest->default_set) {
    switch (member.kind) {
      case PermissionMember::Kind::allow_command:
        // Keys take the form "plugin:<service>|<command>"; emplace keeps the first record when the
        // same key comes twice.
        grant.allowed.emplace("plugin:" + service_of(manifest_key) + "|" + member.name, record);
        break;
      case PermissionMember::Kind::default_set:
        expand_default_set(member.name, record, expanded, grant);
        break;
      case PermissionMember::Kind::url_scope:
        // URL patterns are appended in expansion order, duplicates kept.
        grant.opener_url_scope.insert(grant.opener_url_scope.end(), member.urls.begin(), member.urls.end());
        break;
    }
  }
}

/// Glob match of a whole text. A text holding a NUL byte never matches: fnmatch would see only the part
/// before it, so "https://x\0..." would pass on its harmless prefix.
bool glob_match(const std::string& pattern, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  return fnmatch(pattern.c_str(), std::string(text).c_str(), 0) == 0;
}

bool record_matches(const GrantRecord& record, std::string_view window_label, std::string_view webview_label,
                    Origin origin) {
  // The origin must match exactly; after that, one matching window or web-view pattern is enough.
  if (record.origin != origin) return false;
  for (const auto& p : record.windows) {
    if (glob_match(p, window_label)) return true;
  }
  for (const auto& p : record.webviews) {
    if (glob_match(p, webview_label)) return true;
  }
  return false;
}

}  // namespace

PermissionGrant build_permission_grant() {
  const GrantRecord record{{"main"}, {}, Origin::local};
  PermissionGrant grant;
  std::set<std::string> expanded;
  for (const auto& set : granted_default_sets()) expand_default_set(set, record, expanded, grant);
  return grant;
}

bool service_call_allowed(const PermissionGrant& grant, std::string_view command_key, std::string_view window_label,
                          std::string_view webview_label, Origin origin) {
  const std::string key(command_key);
  // A matching deny wins over any allow for the same key.
  if (auto denied = grant.denied.find(key);
      denied != grant.denied.end() && record_matches(denied->second, window_label, webview_label, origin)) {
    return false;
  }
  auto allowed = grant.allowed.find(key);
  // A key absent from the allowed map is refused.
  return allowed != grant.allowed.end() && record_matches(allowed->second, window_label, webview_label, origin);
}

bool url_in_opener_scope(const PermissionGrant& grant, std::string_view url) {
  // The first matching pattern admits the URL; an empty scope admits nothing.
  for (const auto& pattern : grant.opener_url_scope) {
    if (glob_match(pattern, url)) return true;
  }
  return false;
}

}  // namespace context
