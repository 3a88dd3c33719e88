/*
 * Xlib helpers for GUI tests. One checks whether an X display accepts a connection. One asks a
 * window to close by sending it the WM_DELETE_WINDOW client message, the same message a window
 * manager's close button sends. One reads a window's absolute position, size and mapped state from
 * xwininfo output run in the session. The first two open and close their own display connection on
 * each call, while the geometry reader only parses text.
 */
#include "gui/support/gui_session.h"

#include <cstdlib>
#include <regex>

// After everything else: Xlib defines macros (None, Status, Bool) that other headers use as names.
#include <X11/Xlib.h>

namespace gui_testing {

bool display_accepts(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  XCloseDisplay(dpy);
  return true;
}

bool send_close_request(const std::string& display, const std::string& window_id) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  // The id is read as decimal; text that is not a number gives window 0.
  const Window w = std::strtoul(window_id.c_str(), nullptr, 10);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const int sent = XSendEvent(dpy, w, False, NoEventMask, &ev);
  // Makes the server process the event before the connection is closed.
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return sent != 0;
}

WindowGeometry window_geometry(GuiSession& session, const std::string& window_id) {
  const std::string info = session.run({"xwininfo", "-id", window_id});
  WindowGeometry g;
  auto field = [&](const char* name) {
    std::smatch m;
    const std::regex re(std::string(name) + ":\\s+(-?\\d+)");
    // A field absent from the output gives -1; a line "Width: 640" gives 640.
    return std::regex_search(info, m, re) ? std::stoi(m[1]) : -1;
  };
  g.x = field("Absolute upper-left X");
  g.y = field("Absolute upper-left Y");
  g.width = field("Width");
  g.height = field("Height");
  g.viewable = info.find("Map State: IsViewable") != std::string::npos;
  return g;
}

}  // namespace gui_testing
