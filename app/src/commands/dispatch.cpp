#include "commands/dispatch.h"

#include <exception>
#include <utility>
#include <vector>

#include "auth/login_result.h"
#include "commands/account_commands.h"
#include "commands/settings_commands.h"
#include "commands/sync_commands.h"
#include "config/settings.h"
#include "credential/storage_credential.h"
#include "rclone_manager/sync_state.h"
#include "util/worker_pool.h"

namespace commands {

namespace {

using Texts = std::vector<std::string>;
using Body = util::Result<json::Value> (*)(const CommandContext& ctx, Texts& args);

struct Command {
  std::string_view name;
  /// The page's argument keys, in the order they are read.
  std::vector<std::string_view> keys;
  Body body;
};

util::Result<json::Value> status_reply(const util::Status& status) {
  if (!status.ok()) return util::Error{status.error()};
  return json::Value(nullptr);
}

const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      {"login", {"username", "password"},
       [](const CommandContext& ctx, Texts& a) -> util::Result<json::Value> {
         return auth::to_json(login(*ctx.state, a[0], a[1]));
       }},
      {"check_existing_session", {},
       [](const CommandContext& ctx, Texts&) -> util::Result<json::Value> {
         return json::optional_text_value(check_existing_session(*ctx.state));
       }},
      {"remember_user", {"username"},
       [](const CommandContext&, Texts& a) -> util::Result<json::Value> {
         remember_user(a[0]);
         return json::Value(nullptr);
       }},
      {"get_storage_credential", {},
       [](const CommandContext&, Texts&) -> util::Result<json::Value> {
         auto stored = get_storage_credential();
         return stored ? credential::to_json(*stored) : json::Value(nullptr);
       }},
      {"logout", {},
       [](const CommandContext& ctx, Texts&) -> util::Result<json::Value> {
         logout(*ctx.state);
         return json::Value(nullptr);
       }},
      {"get_settings", {},
       [](const CommandContext&, Texts&) -> util::Result<json::Value> { return config::to_json(get_settings()); }},
      {"choose_sync_folder", {"path"},
       [](const CommandContext&, Texts& a) { return status_reply(choose_sync_folder(a[0])); }},
      {"pick_sync_folder", {},
       [](const CommandContext& ctx, Texts&) -> util::Result<json::Value> {
         return json::optional_text_value(pick_sync_folder(ctx.app));
       }},
      {"get_sync_status", {},
       [](const CommandContext& ctx, Texts&) -> util::Result<json::Value> {
         return rclone_manager::to_json(get_sync_status(*ctx.state));
       }},
      {"pause_sync", {}, [](const CommandContext& ctx, Texts&) { return status_reply(pause_sync(*ctx.state)); }},
      {"resume_sync", {}, [](const CommandContext& ctx, Texts&) { return status_reply(resume_sync(*ctx.state)); }},
      {"open_sync_folder", {},
       [](const CommandContext& ctx, Texts&) { return status_reply(open_sync_folder(ctx.app)); }},
      {"open_web_app", {}, [](const CommandContext& ctx, Texts&) { return status_reply(open_web_app(ctx.app)); }},
      {"start_sync", {"webdavUser", "webdavPass"},
       [](const CommandContext& ctx, Texts& a) { return status_reply(start_sync(ctx.app, *ctx.state, a[0], a[1])); }},
  };
  return table;
}

const Command* find_command(std::string_view name) {
  for (const Command& c : command_table()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view fault) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(fault);
  return text;
}

std::string_view kind_name(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::null: return "null";
    case json::Value::value_t::boolean: return "a boolean";
    case json::Value::value_t::number_integer:
    case json::Value::value_t::number_unsigned:
    case json::Value::value_t::number_float: return "a number";
    case json::Value::value_t::array: return "an array";
    case json::Value::value_t::object: return "an object";
    default: return "another kind of value";
  }
}

/// The page's texts in the command's order, or the argument error at the first missing or ill-typed one.
util::Result<Texts> read_arguments(const Command& command, const json::Value& args) {
  Texts texts;
  for (std::string_view key : command.keys) {
    const json::Value* found = nullptr;
    if (args.is_object()) {
      auto it = args.find(key);
      if (it != args.end()) found = &*it;
    }
    if (found == nullptr) return util::Error{argument_error(command.name, key, "missing required key")};
    if (!found->is_string()) {
      return util::Error{argument_error(command.name, key, std::string("expected a string, got ") +
                                                               std::string(kind_name(*found)))};
    }
    texts.push_back(found->get<std::string>());
  }
  return texts;
}

/// Everything one call carries to its worker.
struct Task {
  const Command* command;
  CommandContext ctx;
  json::Value args;
  Reply reply;

  void run() {
    util::Result<json::Value> outcome = answer();
    // Let go of the shell's services and the shared state before answering, so that once the reply is out
    // this call holds nothing of the caller's.
    ctx = CommandContext{};
    args = nullptr;
    Reply send = std::move(reply);
    send(std::move(outcome));
  }

  util::Result<json::Value> answer() {
    try {
      auto texts = read_arguments(*command, args);
      if (!texts) return util::Error{texts.error()};
      return command->body(ctx, *texts);
    } catch (const std::exception& e) {
      // Bodies report failures as values; this only keeps the one-reply promise if something underneath
      // throws anyway (allocation failure, a JSON conversion).
      return util::Error{std::string(command->name) + " failed: " + e.what()};
    }
  }
};

}  // namespace

bool dispatch_command(const CommandContext& ctx, std::string name, json::Value args, Reply reply) {
  const Command* command = find_command(name);
  if (command == nullptr) return false;
  // Commands that take nothing from the page never look at what it sent.
  if (command->keys.empty()) args = nullptr;

  auto task = std::make_unique<Task>(Task{command, ctx, std::move(args), std::move(reply)});
  Task* handed_over = task.get();
  // Nothing waits for a call or cancels it; a call still running at exit gets no reply.
  util::Status started = util::shared_worker_pool().post([handed_over] {
    std::unique_ptr<Task> mine(handed_over);
    mine->run();
  });
  if (started) {
    static_cast<void>(task.release());
  } else {
    // No worker took the call and the task is still ours: the call is answered here instead.
    Reply send = std::move(task->reply);
    task.reset();
    send(util::Error{"Couldn't start the command `" + std::string(command->name) + "`: " + started.error()});
  }
  return true;
}

}  // namespace commands
