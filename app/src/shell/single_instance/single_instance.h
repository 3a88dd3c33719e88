#pragma once
// One running instance per user: the first launch holds a lock and listens on a Unix-domain socket beside it;
// a later launch hands its arguments and working folder over that socket and ends once the primary answers
// that it took them. No GUI header.
//
// The lock and the socket are opened close-on-exec, so a program that replaces itself by exec (the relaunch
// after an update) lets go of both and the new image becomes the primary. A socket file left by a killed
// instance is stale once nobody holds the lock: the next primary removes it and listens afresh.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/result.h"

namespace shell {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  /// Takes a later launch's handover; true when this instance has taken it (its window is up), false when it
  /// cannot (it is on its way out): the launch is answered only on true, and unanswered it starts by itself.
  using OnSecond = std::function<bool(Handover)>;

  /// The folder for the lock and the socket: "$XDG_RUNTIME_DIR/<identifier>", else the application data
  /// folder. Created owner-only when missing; an error when it exists but is not a folder of this user's
  /// alone (another user could then listen in our place).
  static util::Result<std::filesystem::path> prepare_dir(const std::string& identifier);

  /// Becomes the primary and returns it, listening; or hands `self` to the running primary and returns null
  /// once the primary has answered that it took it. A handover left unanswered (the primary was ending, or
  /// had more connections than it serves) is not taken for done: the launch tries the lock again and becomes
  /// the primary, or hands over afresh. `on_second` is called on the listener's own thread, once per later
  /// launch, before that launch is answered. Tries for at most `patience` while another launch is half-way to
  /// primary (lock taken, socket not yet listening) or its primary does not answer, then fails: never hangs.
  static util::Result<std::unique_ptr<SingleInstance>> acquire(const std::filesystem::path& dir, const Handover& self,
                                                               OnSecond on_second,
                                                               std::chrono::milliseconds patience = std::chrono::seconds(5));

  /// For a taker with nothing to refuse: every handover it is given counts as taken.
  template <class F>
    requires std::is_void_v<std::invoke_result_t<F&, Handover>>
  static util::Result<std::unique_ptr<SingleInstance>> acquire(const std::filesystem::path& dir, const Handover& self,
                                                               F on_second,
                                                               std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    return acquire(dir, self, OnSecond([f = std::move(on_second)](Handover h) mutable {
                     f(std::move(h));
                     return true;
                   }),
                   patience);
  }

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  SingleInstance(SingleInstance&&) = delete;
  SingleInstance& operator=(SingleInstance&&) = delete;

 private:
  struct Impl;
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// The handover's wire form and back; none for a malformed message.
std::string encode_handover(const Handover& h);
std::optional<Handover> decode_handover(std::string_view text);

}  // namespace shell
