/*
 * Records shell requests in one mutex-guarded `Shared` block that every lambda from `handle()`
 * captures by shared pointer, so handles keep the records alive even after the double goes.
 * `ReplyLog` gathers replies per chosen id with a running total and a condition variable for
 * waiters; `call_command` uses it with id 0 to turn an asynchronous dispatch into one awaited
 * outcome.
 */
#include "support/shell_double.h"

#include <gtest/gtest.h>

namespace testing_support {

struct ShellDouble::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Pick pick_mode = Pick::answer;
  std::optional<commands::PickedItem> pick_item;
  std::vector<std::string> pick_titles;
  std::vector<commands::PickDone> held;
  std::vector<std::string> opened;
  std::optional<std::string> open_error;
  std::vector<std::pair<std::string, std::string>> emitted;
};

ShellDouble::ShellDouble() : shared_(std::make_shared<Shared>()) {}

ShellDouble::~ShellDouble() { answer_held(std::nullopt); }

commands::AppHandle ShellDouble::handle() const {
  commands::AppHandle app;
  std::shared_ptr<Shared> s = shared_;
  app.pick_folder = [s](const std::string& title, commands::PickDone done) {
    std::unique_lock lock(s->mutex);
    s->pick_titles.push_back(title);
    switch (s->pick_mode) {
      case Pick::answer: {
        auto item = s->pick_item;
        // The lock is released before calling back, so a callback that calls into the double again
        // doesn't deadlock.
        lock.unlock();
        done(item);
        return;
      }
      case Pick::drop:
        lock.unlock();
        // Destroyed after the lock is released, as in the answered case.
        done = nullptr;
        return;
      case Pick::hold:
        // Kept for `answer_held`; the notify wakes `wait_for_held`.
        s->held.push_back(std::move(done));
        s->changed.notify_all();
        return;
    }
  };
  app.open_path = [s](const std::string& target) -> util::Status {
    std::lock_guard lock(s->mutex);
    s->opened.push_back(target);
    if (s->open_error) return util::Error{*s->open_error};
    return {};
  };
  // URLs share the same recorder, so both land in `opened` and both fail with the set error.
  app.open_url = app.open_path;
  app.emit = [s](const std::string& event, const std::string& payload) -> util::Status {
    std::lock_guard lock(s->mutex);
    s->emitted.emplace_back(event, payload);
    return {};
  };
  return app;
}

void ShellDouble::set_pick(Pick mode, std::optional<commands::PickedItem> item) {
  std::lock_guard lock(shared_->mutex);
  shared_->pick_mode = mode;
  shared_->pick_item = std::move(item);
}

std::vector<std::string> ShellDouble::pick_titles() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->pick_titles;
}

bool ShellDouble::wait_for_held(std::size_t n) const {
  std::unique_lock lock(shared_->mutex);
  // Gives up after HANG_GUARD (60 s) and then returns false.
  return shared_->changed.wait_for(lock, HANG_GUARD, [&] { return shared_->held.size() >= n; });
}

void ShellDouble::answer_held(const std::optional<commands::PickedItem>& item) {
  std::vector<commands::PickDone> held;
  {
    std::lock_guard lock(shared_->mutex);
    // Swapped out under the lock and answered outside it; a picker held during these callbacks
    // stays for the next round.
    held.swap(shared_->held);
  }
  for (auto& done : held) done(item);
}

std::vector<std::string> ShellDouble::opened() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->opened;
}

void ShellDouble::set_open_error(std::optional<std::string> error) {
  std::lock_guard lock(shared_->mutex);
  shared_->open_error = std::move(error);
}

std::vector<std::pair<std::string, std::string>> ShellDouble::emitted() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->emitted;
}

commands::Reply ReplyLog::reply_to(std::size_t id) const {
  std::shared_ptr<Shared> s = shared_;
  return [s, id](util::Result<json::Value> outcome) {
    {
      std::lock_guard lock(s->mutex);
      // Repeated replies to one id pile up and each counts toward `total`; the notify runs after
      // the lock is released.
      s->replies[id].push_back(std::move(outcome));
      ++s->total;
    }
    s->changed.notify_all();
  };
}

bool ReplyLog::wait_for_total(std::size_t total) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, HANG_GUARD, [&] { return shared_->total >= total; });
}

std::size_t ReplyLog::total() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->total;
}

std::size_t ReplyLog::count(std::size_t id) const {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->replies.find(id);
  return it == shared_->replies.end() ? 0 : it->second.size();
}

util::Result<json::Value> ReplyLog::outcome(std::size_t id) const {
  std::lock_guard lock(shared_->mutex);
  // `at` throws when the id never got a reply.
  return shared_->replies.at(id).back();
}

CallOutcome call_command(const commands::CommandContext& ctx, const std::string& name, json::Value args) {
  ReplyLog log;
  CallOutcome result;
  result.handled = commands::dispatch_command(ctx, name, std::move(args), log.reply_to(0));
  // Only a handled call is waited for; if no reply comes within HANG_GUARD, `reply` stays empty.
  if (result.handled && log.wait_for_total(1)) result.reply = log.outcome(0);
  return result;
}

json::Value reply_value(const CallOutcome& outcome) {
  // Either missing case fails the test but still returns a placeholder, so the caller's
  // comparisons can go on.
  if (!outcome.handled || !outcome.reply) {
    ADD_FAILURE() << "the call was not answered";
    return "<unhandled>";
  }
  if (!outcome.reply->ok()) {
    ADD_FAILURE() << "the call failed: " << outcome.reply->error();
    return "<error: " + outcome.reply->error() + ">";
  }
  return outcome.reply->value();
}

std::string reply_error(const CallOutcome& outcome) {
  if (!outcome.handled || !outcome.reply) {
    ADD_FAILURE() << "the call was not answered";
    return "<unhandled>";
  }
  if (outcome.reply->ok()) {
    ADD_FAILURE() << "the call succeeded with " << outcome.reply->value().dump();
    return "<ok>";
  }
  return outcome.reply->error();
}

}  // namespace testing_support
