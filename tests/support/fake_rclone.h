#pragma once
// A stand-in for the sync tool: a shell script named "rclone", put first on the search path, that records how
// it was called and plays what each test tells it to (lines on either stream, an exit status or a signal).

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

/// What one `bisync` run of the fake does: FakePass().out({...}).err({...}).exit(1).
struct FakePass {
  std::vector<std::string> out_lines;
  std::vector<std::string> err_lines;  ///< written after the standard-output ones
  int exit_code = 0;
  int signal = 0;  ///< when not 0, the run ends by this signal instead of an exit code

  FakePass out(std::vector<std::string> lines) const {
    auto p = *this;
    p.out_lines = std::move(lines);
    return p;
  }
  FakePass err(std::vector<std::string> lines) const {
    auto p = *this;
    p.err_lines = std::move(lines);
    return p;
  }
  FakePass exit(int code) const {
    auto p = *this;
    p.exit_code = code;
    return p;
  }
  FakePass killed_by(int sig) const {
    auto p = *this;
    p.signal = sig;
    return p;
  }

  /// The shell commands that do it.
  std::string shell() const;
};

class FakeRclone {
 public:
  /// `v1_60`: `bisync --help` answers like the rclone this platform ships (no "--conflict-resolve");
  /// `current`: like later versions, which know the flag.
  enum class Help { v1_60, current };

  explicit FakeRclone(Help help = Help::current);

  /// Shell commands for the `n`th bisync run (from 1); runs without their own use `by_default` (exit 0).
  void on_pass(int n, const std::string& shell);
  void on_pass(int n, const FakePass& pass) { on_pass(n, pass.shell()); }
  void by_default(const std::string& shell);
  void by_default(const FakePass& pass) { by_default(pass.shell()); }

  /// Shell commands for every run of another command than `bisync` (copy, mkdir, lsjson, check, moveto);
  /// without them it exits 0, after an empty listing for `lsjson`.
  void on_side_commands(const std::string& shell);

  /// The arguments (without the program name) of each bisync run so far, in order.
  std::vector<std::vector<std::string>> bisync_calls() const;
  /// The same for the runs of every other command (copy, mkdir), `bisync --help` not counted.
  std::vector<std::vector<std::string>> side_calls() const;
  /// How often the fake was asked for `bisync --help`.
  int help_calls() const;

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  std::vector<std::vector<std::string>> calls_in(const char* file) const;

  TempDir dir_;
  EnvGuard path_;
};

/// The text quoted for the shell (single quotes).
std::string shell_quote(const std::string& text);

}  // namespace testing_support
