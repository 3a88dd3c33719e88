#include "shell/window/navigation_guard.h"

#include <cstdio>

#include "shell/bridge/bridge.h"
#include "shell/services/opener.h"

namespace shell {
namespace {

const char* request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  return request ? webkit_uri_request_get_uri(request) : nullptr;
}

// Frames are loaded through the same decision as the main frame, so content of another scheme (a remote
// page, data:, blob:, about:srcdoc) never runs inside the program's page either.
gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  const auto& grant = *static_cast<const context::PermissionGrant*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = request_uri(action);
  const std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && origin_of(target) == context::Origin::local) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A link or a new window the user can expect to open somewhere: the browser, within the opener's scope.
  // A script that moves the page elsewhere gets nothing.
  const bool link = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                    webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (link && context::url_in_opener_scope(grant, target)) open_in_background(target);
  webkit_policy_decision_ignore(decision);
#ifdef KTC_WEBDRIVER
  // A refused load leaves no trace in the page (a refused frame never even ends its load): tests wait for
  // this line instead.
  std::fprintf(stdout, "ktc-test: kept the view from %.80s\n", target.c_str());
  std::fflush(stdout);
#endif
  return TRUE;
}

}  // namespace

void keep_on_own_pages(WebKitWebView* view, const context::PermissionGrant& grant) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide), const_cast<context::PermissionGrant*>(&grant));
  // A drop would load the dropped file or link into the view, or type it into a field of the page.
  gtk_drag_dest_unset(GTK_WIDGET(view));
}

}  // namespace shell
