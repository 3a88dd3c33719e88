#pragma once
// Holding back the sync passes of every engine while the program replaces itself. An update's restart
// replaces the process's image; a pass under way would go on without anyone reading its output or reaping
// it, and the first pass of the new image would meet its lock. The restart therefore waits for the passes
// under way to end and lets no new one start until it has either replaced the image or failed.

namespace rclone_manager {

/// Waits until no pass of any engine is under way, then keeps new passes from starting (they wait) until
/// `release_passes`. Blocks the calling thread for as long as the passes under way take.
void hold_passes();

/// Lets waiting and later passes run again.
void release_passes();

/// Held by a pass for its whole length: waits while the passes are held, then counts as under way.
class PassTurn {
 public:
  PassTurn();
  ~PassTurn();
  PassTurn(const PassTurn&) = delete;
  PassTurn& operator=(const PassTurn&) = delete;
};

}  // namespace rclone_manager
