#pragma once
// Children a process has from before its image was replaced. An exec keeps the process's children: after an
// update's restart the new image is the parent of whatever the old one started (the web engine's helper
// processes, a sync pass under way) and is the only one that can reap them; unreaped they stay zombies until
// the program ends.

#include <sys/types.h>

#include <vector>

namespace util {

/// The ids of this process's children as the system lists them now. Called before this image starts any
/// child, they are the ones it inherited.
std::vector<pid_t> current_children();

/// Reaps each of `children` once it ends, on a thread of its own, without waiting for any other process:
/// the program's own waits for the children it starts keep their statuses.
void reap_in_background(std::vector<pid_t> children);

}  // namespace util
