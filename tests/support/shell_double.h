#pragma once
// A stand-in for the desktop shell's services, and helpers to call commands the way the shell does.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.h"
#include "commands/dispatch.h"
#include "json/json.h"
#include "util/result.h"

namespace testing_support {

/// Records what the commands ask of the shell. The folder picker answers as told; in `hold` mode it keeps the
/// callback unanswered until `answer_held` or the double's end, which cancels every held picker so that no
/// waiting call outlives the test.
class ShellDouble {
 public:
  enum class Pick { answer, drop, hold };

  ShellDouble();
  ~ShellDouble();
  ShellDouble(const ShellDouble&) = delete;
  ShellDouble& operator=(const ShellDouble&) = delete;

  /// The services; every copy refers to this double's records.
  commands::AppHandle handle() const;

  /// `answer`: calls back at once with `item` (none = cancel). `drop`: destroys the callback uncalled.
  void set_pick(Pick mode, std::optional<commands::PickedItem> item = std::nullopt);
  /// Titles the picker was opened with.
  std::vector<std::string> pick_titles() const;
  /// Waits until `n` pickers are held; false when they don't come (a guard against a hang, not a timing check).
  bool wait_for_held(std::size_t n) const;
  void answer_held(const std::optional<commands::PickedItem>& item);

  /// Every path or URL handed to the opener; with `error` set the opener fails with that text.
  std::vector<std::string> opened() const;
  void set_open_error(std::optional<std::string> error);

  /// Every emitted (event, payload) pair.
  std::vector<std::pair<std::string, std::string>> emitted() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

/// Collects the replies of many calls, keyed by a number the test chooses.
class ReplyLog {
 public:
  ReplyLog() : shared_(std::make_shared<Shared>()) {}
  commands::Reply reply_to(std::size_t id) const;
  /// Waits until `total` replies have come in (guard against a hang); false when they don't.
  bool wait_for_total(std::size_t total) const;
  std::size_t total() const;
  std::size_t count(std::size_t id) const;
  /// The last reply of that call; the test must know it came.
  util::Result<json::Value> outcome(std::size_t id) const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::size_t, std::vector<util::Result<json::Value>>> replies;
    std::size_t total = 0;
  };
  std::shared_ptr<Shared> shared_;
};

/// What one dispatched call came to: not handled (false returned), or its one reply.
struct CallOutcome {
  bool handled = false;
  std::optional<util::Result<json::Value>> reply;
};

/// Dispatches one call and waits for its reply, as the shell would await the page's promise.
CallOutcome call_command(const commands::CommandContext& ctx, const std::string& name, json::Value args);

/// The reply's value; records a test failure (and gives "<unhandled>"/"<error: …>") when there is none.
json::Value reply_value(const CallOutcome& outcome);
/// The reply's error text; records a test failure when the call succeeded or got no reply.
std::string reply_error(const CallOutcome& outcome);

/// How long helpers wait before they give up on a reply: long enough never to fire on a working program.
inline constexpr std::chrono::seconds HANG_GUARD{60};

}  // namespace testing_support
