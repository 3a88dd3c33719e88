// The window and web-view questions of the grant, answered from GTK on its own thread. The page may ask
// about its window but not change it: the grant holds no command that shows, hides, moves or resizes it.

#include <gtk/gtk.h>

#include "shell/services/service_env.h"
#include "shell/window/main_window.h"

namespace shell {
namespace {

// Sizes and positions go to the page in device pixels, computed as GTK's logical values times the
// scale factor.
json::Value size_value(int w, int h) { return {{"width", w}, {"height", h}}; }
json::Value position_value(int x, int y) { return {{"x", x}, {"y", y}}; }

// A null monitor gives JSON null. Geometry and work area use the monitor's own scale, so a
// 1920x1080 logical monitor at scale 2 reports 3840x2160. The name is GDK's model string, or null.
json::Value monitor_value(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  json::Value v = json::Value::object();
  v["name"] = model ? json::Value(model) : json::Value(nullptr);
  v["size"] = size_value(geometry.width * scale, geometry.height * scale);
  v["position"] = position_value(geometry.x * scale, geometry.y * scale);
  v["workArea"] = {{"position", position_value(work.x * scale, work.y * scale)},
                   {"size", size_value(work.width * scale, work.height * scale)}};
  v["scaleFactor"] = scale;
  return v;
}

// The label a window or web-view call is addressed to; the calling window when none is named.
bool addressed_to_main(const ServiceEnv& env, const json::Value& args) {
  // A call without a label means the calling window. A named label must equal the single main
  // window's label; while there is no window, every named label misses.
  auto label = text_arg(args, "label");
  return !label || (env.window && *label == env.window->label());
}

// Answers one command from GTK state, or none for an unknown command so the caller can return
// false. It dereferences env.window, which handle_window_call checks first. The GDK window is null
// until the widget is realized; its state then counts as no flags.
std::optional<json::Value> window_answer(const ServiceEnv& env, std::string_view c) {
  GtkWindow* w = env.window->window();
  GtkWidget* widget = GTK_WIDGET(w);
  GtkWidget* view = GTK_WIDGET(env.window->view());
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  auto has = [&](GdkWindowState s) { return (state & s) != 0; };

  if (c == "get_all_windows") return json::Value::array({env.window->label()});
  if (c == "scale_factor") return json::Value(scale);
  // The inner size is the web view's allocated area, not the whole window's.
  if (c == "inner_size") return size_value(gtk_widget_get_allocated_width(view) * scale,
                                           gtk_widget_get_allocated_height(view) * scale);
  // Without a GDK window all three answer zeros. The outer values come from the frame extents,
  // decorations included; inner_position comes from the window origin.
  if (c == "outer_size" || c == "outer_position" || c == "inner_position") {
    GdkRectangle frame{0, 0, 0, 0};
    int x = 0, y = 0;
    if (gdk) {
      gdk_window_get_frame_extents(gdk, &frame);
      gdk_window_get_origin(gdk, &x, &y);
    }
    if (c == "outer_size") return size_value(frame.width * scale, frame.height * scale);
    if (c == "outer_position") return position_value(frame.x * scale, frame.y * scale);
    return position_value(x * scale, y * scale);
  }
  if (c == "is_fullscreen") return json::Value(has(GDK_WINDOW_STATE_FULLSCREEN));
  if (c == "is_minimized") return json::Value(has(GDK_WINDOW_STATE_ICONIFIED));
  if (c == "is_maximized") return json::Value(has(GDK_WINDOW_STATE_MAXIMIZED));
  if (c == "is_focused") return json::Value(gtk_window_is_active(w) != FALSE);
  if (c == "is_decorated") return json::Value(gtk_window_get_decorated(w) != FALSE);
  if (c == "is_resizable") return json::Value(gtk_window_get_resizable(w) != FALSE);
  // Maximizable and minimizable are read from the manifest, not from GTK.
  if (c == "is_maximizable") return json::Value(env.ctx->manifest.window.maximizable);
  if (c == "is_minimizable") return json::Value(env.ctx->manifest.window.minimizable);
  if (c == "is_closable") return json::Value(gtk_window_get_deletable(w) != FALSE);
  if (c == "is_visible") return json::Value(gtk_widget_get_visible(widget) != FALSE);
  if (c == "is_enabled") return json::Value(gtk_widget_get_sensitive(widget) != FALSE);
  if (c == "is_always_on_top") return json::Value(has(GDK_WINDOW_STATE_ABOVE));
  // A window without a title answers "".
  if (c == "title") return json::Value(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
  if (c == "current_monitor")
    return monitor_value(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
  if (c == "primary_monitor") return monitor_value(gdk_display_get_primary_monitor(display));
  if (c == "available_monitors") {
    json::Value list = json::Value::array();
    // The list follows GDK's monitor index order.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      list.push_back(monitor_value(gdk_display_get_monitor(display, i)));
    return list;
  }
  if (c == "cursor_position") {
    int x = 0, y = 0;
    // Without a default seat the position stays (0, 0).
    if (GdkSeat* seat = gdk_display_get_default_seat(display))
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    return position_value(x * scale, y * scale);
  }
  if (c == "theme") {
    gboolean dark = FALSE;
    // Only GTK's prefer-dark-theme setting is read; anything but true reports "light".
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return json::Value(dark ? "dark" : "light");
  }
  if (c == "internal_toggle_maximize") {
    // Only a window the user may resize can be maximised; "main" cannot.
    if (gtk_window_get_resizable(w)) {
      // The branch picks the opposite of the current maximized state. The answer is null whether
      // or not anything changed.
      if (has(GDK_WINDOW_STATE_MAXIMIZED)) gtk_window_unmaximize(w);
      else gtk_window_maximize(w);
    }
    return json::Value(nullptr);
  }
  return std::nullopt;
}

}  // namespace

// Returns false while no window exists, so the router answers "not supported".
bool handle_window_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply) {
  // Answered before the label check, so any label is accepted. The page's device pixels are
  // divided by the window's scale and truncated: (3001, 400) at scale 2 looks up (1500, 200). A
  // missing or non-numeric coordinate counts as 0.
  if (command == "monitor_from_point") {
    if (!env.window) return false;
    auto num = [&](const char* k) {
      auto it = args.find(k);
      return it != args.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(env.window->window()));
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(env.window->window()));
    reply(monitor_value(gdk_display_get_monitor_at_point(display, static_cast<int>(num("x") / scale),
                                                         static_cast<int>(num("y") / scale))));
    return true;
  }
  if (!env.window) return false;
  // Another label answers an error instead of false, so the page gets "window not found" rather
  // than "not supported".
  if (!addressed_to_main(env, args)) {
    reply(util::Error{"window not found: " + text_arg(args, "label").value_or("")});
    return true;
  }
  // Commands window_answer does not know return false and leave `reply` to the router.
  auto answer = window_answer(env, command);
  if (!answer) return false;
  reply(std::move(*answer));
  return true;
}

// The single web view is listed under the main window's label, both as its own label and as its
// window's.
bool handle_webview_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply) {
  if (!env.window) return false;
  const std::string& label = env.window->label();
  // get_all_webviews ignores any label argument.
  if (command == "get_all_webviews") {
    json::Value list = json::Value::array();
    list.push_back({{"label", label}, {"windowLabel", label}});
    reply(std::move(list));
    return true;
  }
  if (!addressed_to_main(env, args)) {
    reply(util::Error{"web view not found: " + text_arg(args, "label").value_or("")});
    return true;
  }
  GtkWidget* view = GTK_WIDGET(env.window->view());
  const int scale = gtk_widget_get_scale_factor(view);
  // The position is the view's allocation origin times the view's scale factor.
  if (command == "webview_position") {
    GtkAllocation a;
    gtk_widget_get_allocation(view, &a);
    reply(position_value(a.x * scale, a.y * scale));
    return true;
  }
  if (command == "webview_size") {
    reply(size_value(gtk_widget_get_allocated_width(view) * scale, gtk_widget_get_allocated_height(view) * scale));
    return true;
  }
  if (command == "internal_toggle_devtools") {
    // Developer tools stay at the web view's default (off); the request changes nothing.
    reply(json::Value(nullptr));
    return true;
  }
  // Any other web-view command returns false without replying.
  return false;
}

}  // namespace shell
