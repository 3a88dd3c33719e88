// Asks a window to close the way a window manager's close button does (WM_DELETE_WINDOW), so that the CPU
// benchmark can hide the program's window through the program's own close handling on a display that has no
// window manager. Usage: close_request <decimal window id>; uses DISPLAY.

#include <cstdio>
#include <cstdlib>

#include "gui/support/gui_session.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <window id>\n", argv[0]);
    return 2;
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || !gui_testing::send_close_request(display, argv[1])) {
    std::fputs("cannot send the close request to the display\n", stderr);
    return 1;
  }
  return 0;
}
