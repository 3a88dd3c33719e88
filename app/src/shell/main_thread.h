#pragma once
// The one way onto the GTK thread from elsewhere: requests to show, hide or focus the window, the folder
// picker, and the bridge's replies and events are all posted through here.

#include <functional>

namespace shell {

/// Runs `task` on the thread of the default main context (the GTK thread), later, in posting order. Safe from
/// any thread, the GTK thread included (then it runs at the loop's next turn, never inside the caller).
void post_to_main(std::function<void()> task);

/// Runs `task` on a worker of the program's pool that nobody waits for: the shell's tasks that may wait on
/// locks or do file and process work. A task that blocks holds only its own worker. When no worker can be
/// had (no thread can be started) the task is dropped with a line on standard error. The task must own
/// everything it touches.
void run_detached(std::function<void()> task);

}  // namespace shell
