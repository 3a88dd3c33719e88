#pragma once
// A private folder for the files a step of the engine hands the tool or gets back from it (a list of names, a
// downloaded copy). It lies in the application data folder, never in the synced folder, so that a step that
// is cut short leaves nothing the next pass would sync.

#include <filesystem>

#include "util/result.h"

namespace rclone_manager {

class ScratchFolder {
 public:
  /// Makes a new, empty folder only the user can open; fails with the system error's text.
  static util::Result<ScratchFolder> make();
  ScratchFolder(ScratchFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  /// Removes the folder and all it holds; a failure is ignored.
  ~ScratchFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace rclone_manager
