#include "shell/window/main_window.h"

#include <cstdio>

#include "shell/bridge/page_scheme.h"
#include "shell/window/navigation_guard.h"
#include "shell/window/view_limits.h"

namespace shell {
namespace {

// Closing only hides: the program, its icons and the loaded page stay. The close is cancelled only once the
// window is really hidden, so a failed hide leaves the window manager's close to happen.
gboolean hide_on_close(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_widget_hide(widget);
  return gtk_widget_get_visible(widget) ? FALSE : TRUE;
}

// WebDriver drives the window's own view: the session gets it whenever it asks for a new one.
void allow_automation(WebKitWebContext* web_context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(web_context, TRUE);
  g_signal_connect(web_context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer v) -> WebKitWebView* {
                                        return WEBKIT_WEB_VIEW(v);
                                      }),
                                      data);
                   }),
                   view);
}

#ifdef KTC_BENCH_LOAD_MARK
void mark_page_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fputs("ktc-bench: page loaded\n", stdout);
  std::fflush(stdout);
}
#endif

}  // namespace

struct MainWindow::Impl {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  std::unique_ptr<Bridge> bridge;
};

MainWindow::MainWindow(const context::AppContext& ctx, CallHandler on_call, bool automation,
                       const std::string& page_dir)
    : impl_(std::make_unique<Impl>()) {
  const auto& w = ctx.manifest.window;
  impl_->label = w.label;

  impl_->web_context = webkit_web_context_new();
  register_page_scheme(impl_->web_context, &ctx.page_files, page_dir);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  impl_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->web_context,
                                             "user-content-manager", content, "is-controlled-by-automation",
                                             automation ? TRUE : FALSE, nullptr));
  if (automation) allow_automation(impl_->web_context, impl_->view);
  // The page reports what it cannot show (a failed update check, a sync that would not start) on its
  // console; without developer tools that console is the program's standard output.
  WebKitSettings* settings = webkit_web_view_get_settings(impl_->view);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // The page is small and mostly still; what moves is one dot. Composited, every step of it had the whole
  // window composed again through OpenGL, which without a GPU is a software rasterizer on every core, at
  // about four times the cost of painting just the dot's few pixels.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  impl_->bridge = std::make_unique<Bridge>(impl_->view, content, w.label, std::move(on_call));
  g_object_unref(content);
  keep_on_own_pages(impl_->view, ctx.grant);
  limit_view(impl_->web_context, impl_->view);

  impl_->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(impl_->window, w.title.c_str());
  gtk_widget_set_size_request(GTK_WIDGET(impl_->view), w.width, w.height);
  gtk_window_set_resizable(impl_->window, w.resizable);
  gtk_window_set_decorated(impl_->window, w.decorations);
  gtk_window_set_deletable(impl_->window, w.closable);
  gtk_window_set_keep_above(impl_->window, w.always_on_top);
  gtk_window_set_keep_below(impl_->window, w.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(impl_->window, w.skip_taskbar);
  gtk_window_set_accept_focus(impl_->window, true);
  if (w.center) gtk_window_set_position(impl_->window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(impl_->window), GTK_WIDGET(impl_->view));
  g_signal_connect(impl_->window, "delete-event", G_CALLBACK(hide_on_close), nullptr);

#ifdef KTC_BENCH_LOAD_MARK
  g_signal_connect(impl_->view, "load-changed", G_CALLBACK(mark_page_loaded), nullptr);
#endif
  webkit_web_view_load_uri(impl_->view, page_url(w.url).c_str());
  gtk_widget_show(GTK_WIDGET(impl_->view));
  if (w.visible) show_and_focus();
}

MainWindow::~MainWindow() = default;

const std::string& MainWindow::label() const { return impl_->label; }
GtkWindow* MainWindow::window() const { return impl_->window; }
WebKitWebView* MainWindow::view() const { return impl_->view; }
Bridge& MainWindow::bridge() const { return *impl_->bridge; }

void MainWindow::show_and_focus() const {
  gtk_widget_show(GTK_WIDGET(impl_->window));
  gtk_window_present(impl_->window);
}

}  // namespace shell
