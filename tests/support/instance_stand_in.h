#pragma once
// Stands in for a running instance in a single-instance folder: holds its lock and listens on its socket the
// way the program does, and lets a test choose what becomes of each launch that hands over to it: answered,
// or dropped unanswered (as an instance on its way out, or one with more connections than it serves, drops
// it). Used to inject those faults; the launch itself is the real code.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "util/fd.h"

namespace testing_support {

class InstanceStandIn {
 public:
  /// Takes the lock and listens; check `ready()`.
  explicit InstanceStandIn(const std::filesystem::path& dir);
  bool ready() const { return lock_.get() >= 0 && listener_.get() >= 0; }

  /// Waits for the next launch to connect and send its whole handover; its text, none when no launch came
  /// within `limit`. The connection stays open until `answer` or `drop`.
  std::optional<std::string> next_handover(std::chrono::milliseconds limit);
  /// Tells the launch that its handover was taken, and closes the connection.
  void answer();
  /// Closes the connection without a word.
  void drop();
  /// Lets go of the lock and the socket at once, as a process does when it ends.
  void end();

 private:
  util::Fd lock_, listener_, conn_;
};

}  // namespace testing_support
