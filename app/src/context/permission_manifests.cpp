/*
 * Holds the window shell's permission manifests as one constant table, written in ascending key
 * order, and the list of manifest keys whose default sets the grant names. Each manifest's default
 * set mixes three member kinds: single-command allowances, references to another manifest's
 * default set, and URL scopes. The "core" manifest holds no commands of its own but refers to the
 * nine core:* sets, so naming "core" reaches them. Both functions hand out references to
 * function-local statics, built once on the first call and never changed afterwards.
 */
#include "context/permission_manifests.h"

#include <initializer_list>

namespace context {

namespace {

using Kind = PermissionMember::Kind;

// Makes one allow_command member per name, in the order given, each with an empty URL list;
// allow({"exit", "restart"}) gives two members named "exit" and "restart".
std::vector<PermissionMember> allow(std::initializer_list<const char*> commands) {
  std::vector<PermissionMember> out;
  for (const char* c : commands) out.push_back({Kind::allow_command, c, {}});
  return out;
}

}  // namespace

const std::vector<PermissionManifest>& permission_manifests() {
  // Initialized only once, on the first call, even when several threads call at the same time. A
  // new entry must keep the keys sorted, as the header promises.
  static const std::vector<PermissionManifest> manifests = {
      {"autostart", allow({"enable", "disable", "is_enabled"})},
      {"core",
       {
           {Kind::default_set, "core:path", {}},
           {Kind::default_set, "core:event", {}},
           {Kind::default_set, "core:window", {}},
           {Kind::default_set, "core:webview", {}},
           {Kind::default_set, "core:app", {}},
           {Kind::default_set, "core:image", {}},
           {Kind::default_set, "core:resources", {}},
           {Kind::default_set, "core:menu", {}},
           {Kind::default_set, "core:tray", {}},
       }},
      {"core:app", allow({"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
                          "remove_listener", "supports_multiple_windows"})},
      {"core:event", allow({"listen", "unlisten", "emit", "emit_to"})},
      {"core:image", allow({"new", "from_bytes", "from_path", "rgba", "size"})},
      {"core:menu", allow({"new",
                           "append",
                           "prepend",
                           "insert",
                           "remove",
                           "remove_at",
                           "items",
                           "get",
                           "popup",
                           "create_default",
                           "set_as_app_menu",
                           "set_as_window_menu",
                           "text",
                           "set_text",
                           "is_enabled",
                           "set_enabled",
                           "set_accelerator",
                           "set_as_windows_menu_for_nsapp",
                           "set_as_help_menu_for_nsapp",
                           "is_checked",
                           "set_checked",
                           "set_icon"})},
      {"core:path",
       allow({"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"})},
      {"core:resources", allow({"close"})},
      {"core:tray", allow({"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                           "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
                           "set_show_menu_on_left_click"})},
      {"core:webview", allow({"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"})},
      // The queries only, and the title bar's maximize toggle: the page can neither move, resize, hide nor
      // close its window.
      {"core:window", allow({"get_all_windows",    "scale_factor",
                             "inner_position",     "outer_position",
                             "inner_size",         "outer_size",
                             "is_fullscreen",      "is_minimized",
                             "is_maximized",       "is_focused",
                             "is_decorated",       "is_resizable",
                             "is_maximizable",     "is_minimizable",
                             "is_closable",        "is_visible",
                             "is_enabled",         "title",
                             "current_monitor",    "primary_monitor",
                             "monitor_from_point", "available_monitors",
                             "cursor_position",    "theme",
                             "is_always_on_top",   "activity_name",
                             "scene_identifier",   "internal_toggle_maximize"})},
      {"dialog", allow({"message", "save", "open"})},
      {"opener",
       [] {
         // A lambda run in place builds this set, since allow yields only command members. The two
         // commands come first, then a url_scope member that allows no command but adds its four
         // patterns to the opener's URL scope.
         auto set = allow({"open_url", "reveal_item_in_dir"});
         set.push_back({Kind::url_scope, "allow-default-urls", {"mailto:*", "tel:*", "http://*", "https://*"}});
         return set;
       }()},
      {"process", allow({"exit", "restart"})},
      // `open` only: executing, spawning and driving programs stays out of the page's reach.
      {"shell", allow({"open"})},
      {"updater", allow({"check", "download", "install", "download_and_install"})},
  };
  return manifests;
}

const std::vector<std::string>& granted_default_sets() {
  // Seven keys. The nine core:* manifests are not listed here because "core" refers to each of
  // them, so together these names reach all sixteen manifests.
  static const std::vector<std::string> sets = {"core", "autostart", "dialog", "opener", "process", "shell", "updater"};
  return sets;
}

}  // namespace context
