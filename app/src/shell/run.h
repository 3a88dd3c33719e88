#pragma once
// The program's start-up and its whole life: the window shell's services, the shared state, the command
// handler, the application context, the window "main" and the tray, then the event loop on the calling
// (main) thread until the program ends.

namespace shell {

/// Returns the process's exit status: 0 after "Quit" and for a launch that handed over to a running instance,
/// 101 when start-up fails (the reason is written to standard error first). The arguments are handed to a
/// running instance and otherwise ignored; only the test-only build reads any of them.
int run(int argc, char** argv);

}  // namespace shell
