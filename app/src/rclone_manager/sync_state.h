#pragma once
// The engine's status record as the page sees it, and the callback that carries every change of it out of
// the engine.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace rclone_manager {

enum class SyncStatus { offline, connecting, syncing, synced, paused, error };

/// The lowercase JSON name of a status.
std::string_view to_string(SyncStatus status);

struct SyncState {
  SyncStatus status = SyncStatus::offline;
  std::string last_message = "Not connected";
  /// End of the last successful pass; none until then.
  std::optional<std::chrono::system_clock::time_point> last_sync_at;
  /// Newest pass first, at most 25 entries.
  std::vector<std::string> recent_activity;

  bool operator==(const SyncState&) const = default;
};

/// {"status":…,"last_message":…,"last_sync_at":ms-or-null,"recent_activity":[…]}; keys in this order.
json::Value to_json(const SyncState& state);

/// Receives every change of the record, after the record's lock has been released.
using OnChange = std::function<void(const SyncState&)>;

}  // namespace rclone_manager
