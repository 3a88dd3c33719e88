// Asks a window to close the way a window manager's close button does (WM_DELETE_WINDOW), so that the CPU
// benchmark can hide the program's window through the program's own close handling on a display that has no
// window manager. Usage: close_request <decimal window id>; uses DISPLAY.

#include <cstdio>
#include <cstdlib>

// After everything else: Xlib defines macros (None, Status, Bool) that other headers use as names.
#include <X11/Xlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <window id>\n", argv[0]);
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fputs("cannot open the display\n", stderr);
    return 1;
  }
  const Window w = std::strtoul(argv[1], nullptr, 10);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const int sent = XSendEvent(dpy, w, False, NoEventMask, &ev);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return sent != 0 ? 0 : 1;
}
