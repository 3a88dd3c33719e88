/*
 * Turns the status record into the JSON the page reads: the status as its lowercase name, and the
 * last pass as whole milliseconds since 1970.
 */
#include <chrono>

#include "rclone_manager/sync_state.h"

namespace rclone_manager {

std::string_view to_string(SyncStatus status) {
  switch (status) {
    case SyncStatus::offline:
      return "offline";
    case SyncStatus::connecting:
      return "connecting";
    case SyncStatus::syncing:
      return "syncing";
    case SyncStatus::synced:
      return "synced";
    case SyncStatus::paused:
      return "paused";
    case SyncStatus::error:
      return "error";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer;
  // such a value reads as "error".
  return "error";
}

json::Value to_json(const SyncState& state) {
  json::Value v = json::Value::object();
  v["status"] = std::string(to_string(state.status));
  v["last_message"] = state.last_message;
  if (state.last_sync_at) {
    // Whole milliseconds, truncated; the page knows no time before 1970.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(state.last_sync_at->time_since_epoch());
    // A time before 1970 gives a negative count, which becomes 0 instead of wrapping through the
    // unsigned cast.
    v["last_sync_at"] = ms.count() > 0 ? static_cast<std::uint64_t>(ms.count()) : std::uint64_t{0};
  } else {
    v["last_sync_at"] = nullptr;
  }
  v["recent_activity"] = json::Value::array();
  // Entries are copied in stored order, so the newest stays first.
  for (const auto& entry : state.recent_activity) v["recent_activity"].push_back(entry);
  return v;
}

}  // namespace rclone_manager
