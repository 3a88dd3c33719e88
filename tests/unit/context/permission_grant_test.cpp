/*
 * Checks the permission grant built for the page. Exactly 107 service keys are allowed, each for
 * the window labelled main only, with no webview pattern and only for local pages. Nothing is
 * denied, and opener URLs are limited to four patterns. service_call_allowed is exercised with
 * exact key and label matching, with denial entries and with webview patterns. url_in_opener_scope
 * is exercised with URLs inside and outside the patterns.
 */
#include "context/permission_grant.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace context {
namespace {

using namespace std::string_literals;

// Written out whole rather than derived from the data, so a member lost or added in the manifests shows here.
const std::vector<std::string> kAllowedKeys = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:autostart|disable",
    "plugin:autostart|enable",
    "plugin:autostart|is_enabled",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|exit",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:shell|open",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
};

// Window service commands outside the allowed set; each one is checked to be refused even for the
// main window from a local page.
const std::vector<std::string> kRefusedWindowCommands = {
    "center",
    "close",
    "create",
    "destroy",
    "hide",
    "maximize",
    "minimize",
    "request_user_attention",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};

TEST(PermissionGrant, AllowsExactlyTheDefaultSetsForTheMainWindowFromLocalPages) {
  const PermissionGrant grant = build_permission_grant();
  // Guards the expected list itself against an edit that drops or adds an entry.
  ASSERT_EQ(kAllowedKeys.size(), 107u);
  std::vector<std::string> keys;
  for (const auto& [key, record] : grant.allowed) {
    keys.push_back(key);
    // Every record names only the main window and no webview, so a call is matched on its window
    // label alone.
    EXPECT_EQ(record.windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(record.webviews.empty()) << key;
    EXPECT_EQ(record.origin, Origin::local) << key;
  }
  // Comparing with the sorted list also requires allowed to iterate in key order.
  EXPECT_EQ(keys, kAllowedKeys);  // sorted by key on both sides
  EXPECT_TRUE(grant.denied.empty());
  // The scope holds exactly these four patterns in this order, each a scheme prefix followed by *.
  EXPECT_EQ(grant.opener_url_scope, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(PermissionGrant, CountsPerService) {
  // The counts sum to 107: 8+3+3+4+5+22+2+8+2+1+1+12+4+4+28.
  const std::map<std::string, int> expected = {
      {"app", 8},   {"autostart", 3}, {"dialog", 3},  {"event", 4},   {"image", 5},
      {"menu", 22}, {"opener", 2},    {"path", 8},    {"process", 2}, {"resources", 1},
      {"shell", 1}, {"tray", 12},     {"updater", 4}, {"webview", 4}, {"window", 28},
  };
  std::map<std::string, int> counts;
  for (const auto& [key, record] : build_permission_grant().allowed) {
    ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
    // The service name lies between the 7-character plugin: prefix and the first |, so
    // plugin:menu|new gives menu.
    counts[key.substr(7, key.find('|') - 7)]++;
  }
  EXPECT_EQ(counts, expected);
}

// One call: the key, the calling window and webview labels, the page origin, and whether the grant
// must allow it.
struct CallCase {
  const char* name;
  std::string key;
  std::string window;
  std::string webview;
  Origin origin;
  bool allowed;
};

TEST(PermissionGrant, ServiceCalls) {
  // Allowed keys pass only from the main window with a local origin. Refused are keys outside the
  // set, other or prefix-like labels, a remote origin, and a command name without the plugin
  // prefix. So are keys and labels with bytes after the expected text.
  const CallCase cases[] = {
      {"the page's event subscription", "plugin:event|listen", "main", "main", Origin::local, true},
      {"update check", "plugin:updater|check", "main", "main", Origin::local, true},
      {"update install", "plugin:updater|download_and_install", "main", "main", Origin::local, true},
      {"relaunch", "plugin:process|restart", "main", "main", Origin::local, true},
      {"alert", "plugin:dialog|message", "main", "main", Origin::local, true},
      {"shell open", "plugin:shell|open", "main", "main", Origin::local, true},
      {"opener open_url", "plugin:opener|open_url", "main", "main", Origin::local, true},
      {"autostart enable", "plugin:autostart|enable", "main", "main", Origin::local, true},
      {"autostart disable", "plugin:autostart|disable", "main", "main", Origin::local, true},
      {"shell execute", "plugin:shell|execute", "main", "main", Origin::local, false},
      {"shell spawn", "plugin:shell|spawn", "main", "main", Origin::local, false},
      {"shell kill", "plugin:shell|kill", "main", "main", Origin::local, false},
      {"shell stdin_write", "plugin:shell|stdin_write", "main", "main", Origin::local, false},
      {"opener open_path", "plugin:opener|open_path", "main", "main", Origin::local, false},
      {"webview print", "plugin:webview|print", "main", "main", Origin::local, false},
      {"dialog confirm", "plugin:dialog|confirm", "main", "main", Origin::local, false},
      {"app hide (outside the default set)", "plugin:app|app_hide", "main", "main", Origin::local, false},
      {"another window label", "plugin:event|listen", "second", "second", Origin::local, false},
      {"a label that only starts like main", "plugin:event|listen", "main2", "main2", Origin::local, false},
      {"an empty label", "plugin:event|listen", "", "", Origin::local, false},
      {"a remote page in the main window", "plugin:event|listen", "main", "main", Origin::remote, false},
      {"an own command is not a service key", "get_settings", "main", "main", Origin::local, false},
      {"key without its prefix", "event|listen", "main", "main", Origin::local, false},
      {"key with trailing text", "plugin:event|listen ", "main", "main", Origin::local, false},
      {"key with a NUL and more", "plugin:event|listen\0x"s, "main", "main", Origin::local, false},
      {"label with a NUL and more", "plugin:event|listen", "main\0x"s, "x", Origin::local, false},
  };
  const PermissionGrant grant = build_permission_grant();
  for (const auto& c : cases) {
    // The s-suffixed literals keep their embedded NUL, so the comparison has to cover the whole
    // string for those cases to be refused.
    EXPECT_EQ(service_call_allowed(grant, c.key, c.window, c.webview, c.origin), c.allowed) << c.name;
  }
  // Each refused window command is tried from main with a local origin, so its refusal cannot come
  // from the label or the origin.
  for (const auto& command : kRefusedWindowCommands) {
    EXPECT_FALSE(service_call_allowed(grant, "plugin:window|" + command, "main", "main", Origin::local)) << command;
  }
  // Keeps the refused list at its 50 entries, so a lost entry shows here.
  EXPECT_EQ(kRefusedWindowCommands.size(), 50u);
}

TEST(PermissionGrant, DenialAndWebViewPatternsAreHonoured) {
  PermissionGrant grant = build_permission_grant();
  // After this, any window whose webview label matches panel-* may emit, whatever the window label
  // is.
  grant.allowed["plugin:event|emit"].webviews = {"panel-*"};
  // A denial for main on listen outweighs the allowed record for the same key.
  grant.denied["plugin:event|listen"] = {{"main"}, {}, Origin::local};

  EXPECT_FALSE(service_call_allowed(grant, "plugin:event|listen", "main", "main", Origin::local));
  // The window label other is not main, yet the webview pattern alone lets the call through;
  // sidebar does not match, so it is refused.
  EXPECT_TRUE(service_call_allowed(grant, "plugin:event|emit", "other", "panel-1", Origin::local));
  EXPECT_FALSE(service_call_allowed(grant, "plugin:event|emit", "other", "sidebar", Origin::local));
}

TEST(PermissionGrant, OpenerUrlScope) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://cloud.example/files?a=b#c", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234567", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"/home/user/Documents", false},
      {" https://example.com", false},
      {"HTTPS://example.com", false},  // the patterns are exact; refusing is the safe side
      {"data:text/html,<script>", false},
      {"", false},
      {"https://example.com\0javascript:x"s, false},
      {"javascript:x\0https://"s, false},
  };
  const PermissionGrant grant = build_permission_grant();
  for (const auto& c : cases) EXPECT_EQ(url_in_opener_scope(grant, c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace context
