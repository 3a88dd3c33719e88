#pragma once
// The page's way into the program: fourteen named commands, each answered once with a JSON value or an
// error text. The desktop shell calls `dispatch_command` from its event loop for every page call that is not
// addressed to one of its own services.

#include <functional>
#include <memory>
#include <string>

#include "commands/app_handle.h"
#include "commands/app_state.h"
#include "json/json.h"
#include "util/result.h"

namespace commands {

/// What the shell supplies to every call: its services and the one shared state. The state is shared so that
/// a call still running when its caller is gone keeps working on a live value.
struct CommandContext {
  AppHandle app;
  std::shared_ptr<AppState> state;
};

/// Receives the outcome of one page call: the reply's JSON value, or the error text that fails the call.
/// Called from the worker that ran the call, never from inside `dispatch_command`, except when no worker could
/// take the call (then with an error, before `dispatch_command` returns). Must not throw.
using Reply = std::function<void(util::Result<json::Value>)>;

/// The table: login, check_existing_session, remember_user, get_storage_credential, logout, get_settings,
/// choose_sync_folder, pick_sync_folder, get_sync_status, pause_sync, resume_sync, open_sync_folder,
/// open_web_app, start_sync. Page texts read: login `username`, `password`; remember_user `username`;
/// choose_sync_folder `path`; start_sync `webdavUser`, `webdavPass`.
///
/// Matches `name` whole and byte for byte against the table. No match: returns false, `reply` is never called
/// and nothing else happens; the shell answers with its own not-found error. Match: starts the call on a
/// worker of the program's pool and returns true at once, without waiting; that worker reads the arguments
/// (a missing or non-string one is replied as an argument error naming the command and the key, and the body
/// does not run), runs the body and calls `reply` exactly once. Argument keys that the command does not read, `app`
/// and `state` among them, are ignored; `args` that is not an object counts as an empty one.
///
/// A call goes to an idle worker, or to a new one when every worker is busy, so that a body that waits
/// without end (an open folder picker) holds only its own worker while every other call is served. Never
/// blocks the caller.
bool dispatch_command(const CommandContext& ctx, std::string name, json::Value args, Reply reply);

}  // namespace commands
