#pragma once
// The window shell's services as the commands see them. The desktop shell fills this in at start; tests fill
// it with recording doubles. The core never includes a GUI header.

#include <functional>
#include <optional>
#include <string>

#include "util/result.h"

namespace commands {

/// What the folder picker hands back.
struct PickedItem {
  enum class Kind { path, url };
  Kind kind = Kind::path;
  /// A file-system path as raw bytes (not necessarily UTF-8), or the location in URL form.
  std::string text;
};

/// Called at most once by the picker: with none when the user cancelled. A picker that drops the callback
/// without calling it closes the channel.
using PickDone = std::function<void(std::optional<PickedItem>)>;

struct AppHandle {
  /// Shows a native folder picker with the given title; returns at once and calls `done` later, from any thread.
  std::function<void(const std::string& title, PickDone done)> pick_folder;
  /// Opens a local folder or file, named by its path (never read as an address), with the system's default
  /// handler; the error text on failure.
  std::function<util::Status(const std::string& path)> open_path;
  /// Opens an address with the system's default handler; the error text on failure.
  std::function<util::Status(const std::string& url)> open_url;
  /// Sends an event with a JSON payload to the page; callers drop the result.
  std::function<util::Status(const std::string& event, const std::string& payload_json)> emit;
};

}  // namespace commands
