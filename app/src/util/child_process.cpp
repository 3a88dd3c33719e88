#include "util/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>

#include "util/fd.h"

extern char** environ;

namespace util {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBuffer = 8192;
// The most a pipe can hold (Linux's default pipe-max-size), and so the most an ended child can leave unread.
constexpr std::size_t kMaxPipeDrain = 1024 * 1024;
// Read parts of an output file are given back to memory in pieces of at least this size.
constexpr off_t kPunchStep = 64 * 1024;

// One output stream of the child as this process reads it: the reading end of a pipe, or an anonymous file
// read at `offset` while the child appends to it.
struct Source {
  explicit Source(ChildStream s) : stream(s) {}
  ChildStream stream;
  Fd fd;
  bool file = false;
  bool open = false;
  off_t offset = 0;
  off_t punched = 0;
};

int make_pipe(Fd& ours, Fd& childs) {
  int fds[2];
  // Close-on-exec on both ends: the child gets its end only through the dup2 of the file actions.
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  ours.reset(fds[0]);
  childs.reset(fds[1]);
  // Only our end is non-blocking (the flag belongs to the open file, which the child would share).
  const int flags = ::fcntl(ours.get(), F_GETFL);
  if (flags < 0 || ::fcntl(ours.get(), F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  return 0;
}

// An anonymous file in memory: the child writes through its own copy of the descriptor, this process reads
// with pread, so the file offset the two share is the child's alone.
int make_output_file(Fd& fd) {
  fd.reset(::memfd_create("child-output", MFD_CLOEXEC));
  return fd.get() < 0 ? errno : 0;
}

// A socket and not a pipe for the child's input: `send` with MSG_NOSIGNAL cannot raise SIGPIPE in the
// program when the child ends without reading.
int make_input_socket(Fd& ours, Fd& childs) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return errno;
  ours.reset(fds[0]);
  childs.reset(fds[1]);
  return 0;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

std::vector<char*> environment_without(const std::vector<std::string>& prefixes) {
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (std::none_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return name.starts_with(p); })) {
      env.push_back(*e);
    }
  }
  env.push_back(nullptr);
  return env;
}

int wait_for(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

class Reader {
 public:
  explicit Reader(const ChildSink& sink) : sink_(sink) {}

  // Reads what one source has now: the number of bytes, 0 when nothing more is there for the moment.
  std::size_t read_some(Source& src) {
    for (;;) {
      const ssize_t n = src.file ? ::pread(src.fd.get(), buffer_.data(), buffer_.size(), src.offset)
                                 : ::read(src.fd.get(), buffer_.data(), buffer_.size());
      if (n > 0) {
        sink_.bytes(src.stream, std::string_view(buffer_.data(), static_cast<std::size_t>(n)));
        if (src.file) give_back_read_part(src, n);
        return static_cast<std::size_t>(n);
      }
      if (n < 0 && errno == EINTR) continue;
      if (src.file && n == 0) return 0;  // the file may still grow
      if (n < 0 && errno == EAGAIN) return 0;
      // End of a pipe, or a read error, which ends the stream too.
      end(src);
      return 0;
    }
  }

  void end(Source& src) {
    if (!src.open) return;
    src.open = false;
    sink_.end(src.stream);
  }

 private:
  // A long run's output would otherwise stay in memory until its end.
  static void give_back_read_part(Source& src, ssize_t n) {
    src.offset += n;
    const off_t upto = src.offset / kPunchStep * kPunchStep;
    if (upto > src.punched &&
        ::fallocate(src.fd.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, upto) == 0) {
      src.punched = upto;
    }
  }

  const ChildSink& sink_;
  std::array<char, kReadBuffer> buffer_;
};

}  // namespace

ChildResult run_child_process(const std::vector<std::string>& argv, const ChildOptions& options,
                              const ChildSink& sink) {
  ChildResult run;
  if (argv.empty()) {
    run.start_error = EINVAL;
    return run;
  }
  std::array<Source, 2> sources{Source(ChildStream::out), Source(ChildStream::err)};
  Fd out_for_child, err_for_child, to_child, child_in;
  const bool separate_err = options.error_output == ErrorOutput::separate;
  const auto open_source = [&](Source& src, Fd& childs) {
    src.open = true;
    src.file = options.outlive_program;
    if (!src.file) return make_pipe(src.fd, childs);
    const int error = make_output_file(src.fd);
    if (error == 0) childs.reset(::dup(src.fd.get()));
    return error != 0 ? error : childs.get() < 0 ? errno : 0;
  };
  if ((run.start_error = open_source(sources[0], out_for_child)) != 0) return run;
  if (separate_err && (run.start_error = open_source(sources[1], err_for_child)) != 0) return run;
  if (options.input && (run.start_error = make_input_socket(to_child, child_in)) != 0) return run;

  SpawnSetup setup;
  auto& actions = setup.actions;
  int rc = options.input ? ::posix_spawn_file_actions_adddup2(&actions, child_in.get(), STDIN_FILENO)
                         : ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&actions, out_for_child.get(), STDOUT_FILENO);
  if (rc == 0) {
    switch (options.error_output) {
      case ErrorOutput::separate:
        rc = ::posix_spawn_file_actions_adddup2(&actions, err_for_child.get(), STDERR_FILENO);
        break;
      case ErrorOutput::merged:
        rc = ::posix_spawn_file_actions_adddup2(&actions, out_for_child.get(), STDERR_FILENO);
        break;
      case ErrorOutput::discarded:
        rc = ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        break;
    }
  }
  // Descriptors that other threads opened without close-on-exec must not reach the child either.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The child starts with default signal handling and nothing blocked, whatever this process has set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.attr, &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (rc == 0) rc = ::posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) {
    run.start_error = rc;
    return run;
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  if (!options.cleared_env_prefixes.empty()) env = environment_without(options.cleared_env_prefixes);

  pid_t pid = -1;
  rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), env.empty() ? environ : env.data());
  out_for_child.reset();
  err_for_child.reset();
  child_in.reset();
  if (rc != 0) {
    run.start_error = rc;
    return run;
  }
  const auto started = Clock::now();

  // The process's end as a descriptor, so that one poll() waits for it and the output together. Without it
  // (an old kernel) the end is looked for at each interval. Called through syscall(): this C library's
  // header for it is unusable from C++.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  bool ended = false;
  bool status_taken = false;

  // The input socket stays open until the run is over: only its sending side is shut once all is sent.
  std::string_view unsent = options.input.value_or(std::string_view{});
  bool sending = options.input.has_value();
  const auto stop_sending = [&] {
    ::shutdown(to_child.get(), SHUT_WR);
    sending = false;
  };
  if (sending && unsent.empty()) stop_sending();
  const auto send_some = [&] {
    const ssize_t n = ::send(to_child.get(), unsent.data(), unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      unsent.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      unsent = {};  // The child stopped reading; what it prints is still taken.
    }
    if (unsent.empty()) stop_sending();
  };

  Reader reader(sink);
  std::minstd_rand random(std::random_device{}());
  while (!ended) {
    std::array<pollfd, 4> fds{};
    std::array<Source*, 2> pipes{};
    nfds_t piped = 0;
    for (auto& src : sources) {
      if (src.open && !src.file) {
        fds[piped] = pollfd{src.fd.get(), POLLIN, 0};
        pipes[piped++] = &src;
      }
    }
    nfds_t count = piped;
    const nfds_t input_at = count;
    if (sending) fds[count++] = pollfd{to_child.get(), POLLOUT, 0};
    const nfds_t end_at = count;
    if (pidfd.get() >= 0) fds[count++] = pollfd{pidfd.get(), POLLIN, 0};

    const bool files = options.outlive_program;
    std::optional<Clock::duration> timeout;
    if (files || pidfd.get() < 0) timeout = kOutlivingReadInterval;
    if (options.deadline && !run.timed_out) {
      const auto left = std::max(Clock::duration::zero(), started + *options.deadline - Clock::now());
      timeout = timeout ? std::min(*timeout, left) : left;
    }
    const int wait_ms =
        timeout ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*timeout).count()) : -1;
    if (::poll(fds.data(), count, wait_ms) < 0 && errno != EINTR) break;

    // Serve the sources starting at a random one, so that neither stream has priority.
    const std::size_t first = random() % sources.size();
    for (std::size_t k = 0; k < sources.size(); ++k) {
      Source& src = sources[(first + k) % sources.size()];
      if (!src.open) continue;
      if (src.file) {
        for (std::size_t read = 0; read < kMaxPipeDrain;) {
          const std::size_t n = reader.read_some(src);
          if (n == 0) break;
          read += n;
        }
        continue;
      }
      const auto at = std::find(pipes.begin(), pipes.begin() + piped, &src) - pipes.begin();
      if (fds[static_cast<std::size_t>(at)].revents != 0) reader.read_some(src);
    }
    if (sending && fds[input_at].revents != 0) send_some();
    if (pidfd.get() >= 0) {
      ended = fds[end_at].revents != 0;
    } else {
      const pid_t done = ::waitpid(pid, &run.wait_status, WNOHANG);
      ended = done == pid || (done < 0 && errno != EINTR);
      status_taken = done == pid;
      if (done < 0 && errno != EINTR) run.wait_error = errno;
    }
    if (!ended && options.deadline && !run.timed_out && Clock::now() - started >= *options.deadline) {
      run.timed_out = true;
      ::kill(pid, SIGKILL);
    }
  }

  if (!status_taken && run.wait_error == 0) run.wait_error = wait_for(pid, run.wait_status);
  // Everything the child wrote before its end is there now: read it to the end. A descendant that still
  // holds the output does not keep the run waiting: what is there now is read (of a pipe at most what it can
  // hold, of a file what it holds at this moment), and no more is awaited.
  for (auto& src : sources) {
    struct stat st {};
    const off_t file_end = src.file && ::fstat(src.fd.get(), &st) == 0 ? st.st_size : 0;
    std::size_t drained = 0;
    while (src.open && (src.file ? src.offset < file_end : drained <= kMaxPipeDrain)) {
      const std::size_t n = reader.read_some(src);
      if (n == 0) break;
      drained += n;
    }
    reader.end(src);
  }
  return run;
}

}  // namespace util
