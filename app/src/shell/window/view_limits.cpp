#include "shell/window/view_limits.h"

#include <cstdio>
#include <string>

namespace shell {
namespace {

struct MenuAction {
  WebKitContextMenuAction action;
  const char* name;
};

// What the context menu may keep: items that work on the page's own text and the clipboard, and the copy of
// an address (the text of it only). Everything else WebKit offers (open, download, reload, back, inspect,
// media) fetches, navigates or opens something.
constexpr MenuAction kKept[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cut"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "paste-as-plain-text"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "delete"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, "copy-link"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, "copy-image-address"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "select-all"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, "insert-emoji"},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "input-methods"},
    {WEBKIT_CONTEXT_MENU_ACTION_UNICODE, "unicode"},
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "spelling-guess"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "no-guesses-found"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "ignore-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "learn-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, "ignore-grammar"},
};

const char* kept_name(WebKitContextMenuAction action) {
  for (const auto& kept : kKept)
    if (kept.action == action) return kept.name;
  return nullptr;
}

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

// Drops what is not kept, then the separators left at either end or next to each other.
void trim(WebKitContextMenu* menu) {
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (!is_separator(item) && !kept_name(webkit_context_menu_item_get_stock_action(item)))
      webkit_context_menu_remove(menu, item);
  }
  bool after_item = false;
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (is_separator(item) && !after_item) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    after_item = !is_separator(item);
    ++i;
  }
  while (guint n = webkit_context_menu_get_n_items(menu)) {
    WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
    if (!is_separator(last)) break;
    webkit_context_menu_remove(menu, last);
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  trim(menu);
#ifdef KTC_WEBDRIVER
  // Tests read the menu as offered; the menu itself is a popup they cannot read.
  std::string offered;
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    const char* name = kept_name(webkit_context_menu_item_get_stock_action(item));
    offered += offered.empty() ? "" : " ";
    offered += is_separator(item) ? "|" : name ? name : std::to_string(webkit_context_menu_item_get_stock_action(item));
  }
  std::fprintf(stdout, "ktc-test: context menu [%s]\n", offered.c_str());
  std::fflush(stdout);
#endif
  // An empty menu would still pop up as a sliver: show none.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

// Cancelled as soon as it starts: before its response, so no destination is ever chosen or created.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  webkit_download_cancel(download);
  std::fprintf(stderr, "The window downloads nothing: refused %s\n", uri ? uri : "a download");
}

}  // namespace

void limit_view(WebKitWebContext* context, WebKitWebView* view) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  // The page has no use for full screen; a request is refused by the view before it reaches the window.
  webkit_settings_set_enable_fullscreen(webkit_web_view_get_settings(view), FALSE);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
}

}  // namespace shell
