#pragma once
// The one value of shared state of the program: the running sync engine and the signed-in user.
// Lock order: `manager_slot` before `current_user`, never the other way round.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace rclone_manager {
class RcloneManager;
}

namespace commands {

struct ManagerSlot {
  std::mutex mutex;
  /// The current engine, or none; filled or replaced by `start_sync`, emptied by `logout`.
  std::shared_ptr<rclone_manager::RcloneManager> manager;
};

struct CurrentUser {
  std::mutex mutex;
  /// The signed-in user whose session token `logout` clears.
  std::optional<std::string> name;
};

struct AppState {
  std::shared_ptr<ManagerSlot> manager_slot = std::make_shared<ManagerSlot>();
  CurrentUser current_user;
  /// The time step of engines started from here: one second, shortened only by tests.
  std::chrono::milliseconds engine_step{1000};
};

}  // namespace commands
