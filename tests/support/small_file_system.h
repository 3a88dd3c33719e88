#pragma once
// A small file system of its own (a tmpfs of a chosen size) mounted over a folder, so that a test can fill a
// disk for real: writes then fail with "No space left on device", as on a full disk. The mount lives in a
// mount namespace of this test process alone (made on first use, on the calling thread, whose children
// inherit it), so nobody else on the machine sees it and it cannot outlive the test. Needs the capability to
// mount (root); without it `mount` fails and says why.

#include <cstdint>
#include <filesystem>
#include <string>

namespace testing_support {

class SmallFileSystem {
 public:
  SmallFileSystem() = default;
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  /// Mounts a tmpfs of `bytes` over the existing folder `where`; empty on success, else why not.
  std::string mount(const std::filesystem::path& where, std::uint64_t bytes);
  /// Changes the size of the mounted file system (never below what it holds); empty on success.
  std::string resize(std::uint64_t bytes);
  /// What it holds and what is free, in bytes.
  std::uint64_t used_bytes() const;
  std::uint64_t free_bytes() const;

 private:
  std::filesystem::path where_;
};

}  // namespace testing_support
