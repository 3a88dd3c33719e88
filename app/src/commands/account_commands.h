#pragma once
// Command bodies of the account: sign-in, session check, remembered user, sign-out.

#include <optional>
#include <string>

#include "auth/login_result.h"
#include "commands/app_state.h"

namespace commands {

/// Signs in; on success the token is stored and `state.current_user` names the user. Never fails as a command.
auth::LoginResult login(AppState& state, const std::string& username, const std::string& password);

/// The remembered user name when the server still accepts its stored session, else none. On a name,
/// `state.current_user` is set to it.
std::optional<std::string> check_existing_session(AppState& state);

/// Saves the name as `remembered_username`; failures are dropped.
void remember_user(const std::string& username);

/// Stops the running engine, clears the signed-in user's token and forgets the remembered user.
void logout(AppState& state);

}  // namespace commands
