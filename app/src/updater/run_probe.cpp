#include "updater/run_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "util/fd.h"

extern char** environ;

namespace updater {

namespace {

constexpr std::size_t kMaxOutput = 64 * 1024;

struct SpawnSetup {
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

// Waits for the probe's end until `until`, then kills it; a probe may close its output and go on running.
// Returns errno of a failed wait, else 0.
int wait_or_kill(pid_t pid, std::chrono::steady_clock::time_point until, ProbeRun& run) {
  for (;;) {
    const pid_t done = waitpid(pid, &run.wait_status, run.timed_out ? 0 : WNOHANG);
    if (done == pid) return 0;
    if (done < 0 && errno != EINTR) return errno;
    if (done == 0 && std::chrono::steady_clock::now() >= until) {
      run.timed_out = true;
      kill(pid, SIGKILL);
    } else if (done == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// Reads until the probe closes its output or the deadline passes.
void read_until_end(int fd, std::chrono::steady_clock::time_point until, std::string& output) {
  char buffer[8192];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    // Read on past the cap so that a chatty probe never blocks on a full pipe.
    output.append(buffer, std::min(static_cast<std::size_t>(n), kMaxOutput - std::min(kMaxOutput, output.size())));
  }
}

}  // namespace

ProbeRun run_probe(const std::vector<std::string>& argv, std::chrono::milliseconds deadline) {
  ProbeRun run;
  int fds[2];
  // Close-on-exec on both ends: the probe gets its end only through the dup2 below.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    run.start_error = errno;
    return run;
  }
  util::Fd read_end(fds[0]);
  util::Fd write_end(fds[1]);

  SpawnSetup setup;
  int rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), STDERR_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) {
    run.start_error = rc;
    return run;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  rc = posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  write_end.reset();  // the probe holds the only writing end now: its end is the end of the output
  if (rc != 0) {
    run.start_error = rc;
    return run;
  }

  const auto until = std::chrono::steady_clock::now() + deadline;
  read_until_end(read_end.get(), until, run.output);
  if (int err = wait_or_kill(pid, until, run); err != 0) run.start_error = err;
  return run;
}

std::string ended_text(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "killed by signal " + std::to_string(WTERMSIG(wait_status));
  return "status " + std::to_string(wait_status);
}

}  // namespace updater
