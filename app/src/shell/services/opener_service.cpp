// Opening addresses for the page: only those within the opener's URL scope, through GIO's default handler.

#include "net/url_text.h"
#include "shell/main_thread.h"
#include "shell/services/opener.h"
#include "shell/services/service_env.h"

namespace shell {
namespace {

// Serves both open_url and the shell's open. The presence and scope checks run on the calling GTK
// thread; only the opening itself goes to a worker. `reply` is moved into that worker, so the
// caller must not use it again. Error texts start with `key` so the page can tell which command
// failed.
void open_scoped(ServiceEnv& env, const std::string& key, const std::optional<std::string>& url, Responder& reply) {
  if (!url) {
    reply(util::Error{key + ": missing address"});
    return;
  }
  if (!context::url_in_opener_scope(env.ctx->grant, *url)) {
    reply(util::Error{key + ": not allowed to open " + net::url_for_text(*url)});
    return;
  }
  // The init-capture copies the address, so the worker does not depend on the caller's optional.
  // The reply is null on success and otherwise carries the open_address error.
  run_detached([target = *url, reply = std::move(reply)] {
    auto status = open_address(target);
    reply(status ? util::Result<json::Value>(json::Value(nullptr)) : util::Error{status.error()});
  });
}

}  // namespace

// Returns true once it has taken the command, either answering at once or handing `reply` to a
// worker. For any other command it returns false and leaves `reply` untouched.
bool handle_opener_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply) {
  if (command == "open_url") {
    open_scoped(env, "plugin:opener|open_url", text_arg(args, "url"), reply);
    return true;
  }
  if (command == "reveal_item_in_dir") {
    auto path = text_arg(args, "path");
    if (!path) {
      reply(util::Error{"plugin:opener|reveal_item_in_dir: missing path"});
      return true;
    }
    run_detached([path = *path, reply = std::move(reply)] {
      auto status = reveal_in_folder(path);
      // A failure is prefixed with the full key, so the page sees which command the error belongs
      // to.
      reply(status ? util::Result<json::Value>(json::Value(nullptr))
                   : util::Error{"plugin:opener|reveal_item_in_dir: " + status.error()});
    });
    return true;
  }
  return false;
}

// Only "open" is taken. Its argument is named "path", but it goes through the same URL scope check
// as open_url.
bool handle_shell_call(ServiceEnv& env, std::string_view command, const json::Value& args, Responder& reply) {
  if (command != "open") return false;
  open_scoped(env, "plugin:shell|open", text_arg(args, "path"), reply);
  return true;
}

}  // namespace shell
