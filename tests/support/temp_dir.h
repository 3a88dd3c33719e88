#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

/// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

/// Sets (or, with none, unsets) an environment variable for the guard's lifetime.
class EnvGuard {
 public:
  EnvGuard(std::string name, const std::optional<std::string>& value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

/// Unsets the proxy variables for the guard's lifetime: a proxy from the environment would take loopback
/// requests elsewhere.
class NoProxy {
 public:
  NoProxy() = default;

 private:
  EnvGuard http_{"http_proxy", std::nullopt}, http_upper_{"HTTP_PROXY", std::nullopt};
  EnvGuard all_{"all_proxy", std::nullopt}, all_upper_{"ALL_PROXY", std::nullopt};
};

/// Points HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME into a private temporary home, so a test
/// never reads or writes the developer's own settings, data folder or sync tool state.
class ScopedHome {
 public:
  ScopedHome();
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path data_dir() const { return dir_.path() / ".local/share/KorrinTarvineCloud"; }

 private:
  TempDir dir_;
  EnvGuard home_, data_, cache_, config_;
};

/// Whole file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& bytes);

}  // namespace testing_support
