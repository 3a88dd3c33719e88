#include "commands/account_commands.h"

#include <mutex>
#include <utility>

#include "auth/credential_store.h"
#include "auth/login.h"
#include "config/settings.h"
#include "rclone_manager/rclone_manager.h"

namespace commands {

auth::LoginResult login(AppState& state, const std::string& username, const std::string& password) {
  auth::LoginResult result = auth::login(username, password);
  // `logout` deletes the token of the user named here, so it must be the name the token was stored under.
  if (result.ok) {
    std::lock_guard user_lock(state.current_user.mutex);
    state.current_user.name = username;
  }
  return result;
}

std::optional<std::string> check_existing_session(AppState& state) {
  std::optional<std::string> name = config::Settings::load().remembered_username;
  if (!name) return std::nullopt;
  std::optional<std::string> token = auth::get_stored_token(*name);
  if (!token) return std::nullopt;
  if (!auth::verify_session(*token)) return std::nullopt;
  {
    std::lock_guard user_lock(state.current_user.mutex);
    state.current_user.name = name;
  }
  return name;
}

void remember_user(const std::string& username) {
  config::Settings settings = config::Settings::load();
  settings.remembered_username = username;
  // A failed save leaves the earlier file in place; the page has nothing it could do about it.
  static_cast<void>(settings.save());
}

void logout(AppState& state) {
  ManagerSlot& slot = *state.manager_slot;
  std::unique_lock slot_lock(slot.mutex);
  if (std::shared_ptr<rclone_manager::RcloneManager> engine = std::move(slot.manager)) {
    // The sync task holds its own handle and ends its loop at its next look at the flag; a pass under way
    // runs to its end.
    engine->stop();
  }

  std::unique_lock user_lock(state.current_user.mutex);
  if (std::optional<std::string> name = std::exchange(state.current_user.name, std::nullopt)) {
    auth::clear_token(*name);
  }

  config::Settings settings = config::Settings::load();
  settings.remembered_username.reset();
  static_cast<void>(settings.save());

  // Released in the reverse order of taking: the user first, then the slot.
  user_lock.unlock();
  slot_lock.unlock();
}

}  // namespace commands
