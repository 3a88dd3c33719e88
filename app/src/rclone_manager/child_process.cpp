#include "rclone_manager/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "rclone_manager/line_splitter.h"
#include "util/fd.h"
#include "util/utf8.h"

extern char** environ;

namespace rclone_manager {

namespace {

constexpr std::size_t kReadBuffer = 8192;
// The most a pipe can hold (Linux's default pipe-max-size), and so the most an ended tool can leave unread.
constexpr std::size_t kMaxPipeDrain = 1024 * 1024;

struct Pipe {
  util::Fd read, write;
};

int make_pipe(Pipe& p) {
  int fds[2];
  // Close-on-exec on both ends: the child gets its ends only through the dup2 of the file actions.
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  // Only our end is non-blocking (the flag belongs to the open file, which the child would share).
  const int flags = ::fcntl(p.read.get(), F_GETFL);
  if (flags < 0 || ::fcntl(p.read.get(), F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  return 0;
}

// A socket and not a pipe for the child's input: `send` with MSG_NOSIGNAL cannot raise SIGPIPE in the
// program when the tool ends without reading.
int make_input_socket(util::Fd& ours, util::Fd& childs) {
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

int wait_for(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// How the child's standard streams are connected.
struct ChildIo {
  /// Bytes for standard input; none: standard input from /dev/null.
  std::optional<std::string_view> input;
  /// Standard error on a pipe and read like standard output; else to /dev/null.
  bool read_err = true;
};

// Takes the output of the captured streams: `bytes` as they arrive, then `end` once per stream.
struct Sink {
  std::function<void(Stream, std::string_view)> bytes;
  std::function<void(Stream)> end;
};

struct Source {
  Stream stream;
  util::Fd* fd;
  bool open;
};

ChildRun spawn_and_read(const std::vector<std::string>& argv, const ChildIo& io, const Sink& sink) {
  ChildRun run;
  Pipe out, err;
  util::Fd to_child, child_in;
  if ((run.start_error = make_pipe(out)) != 0) return run;
  if (io.read_err && (run.start_error = make_pipe(err)) != 0) return run;
  if (io.input && (run.start_error = make_input_socket(to_child, child_in)) != 0) return run;

  SpawnSetup setup;
  int rc = io.input ? ::posix_spawn_file_actions_adddup2(&setup.actions, child_in.get(), STDIN_FILENO)
                    : ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
  if (rc == 0) {
    rc = io.read_err ? ::posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO)
                     : ::posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Descriptors that other threads opened without close-on-exec must not reach the tool either.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  // The tool starts with default signal handling and nothing blocked, whatever this process has set.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&setup.attr, &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  if (rc == 0) rc = ::posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) {
    run.start_error = rc;
    return run;
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  out.write.reset();
  err.write.reset();
  child_in.reset();
  if (rc != 0) {
    run.start_error = rc;
    return run;
  }

  // The process's end as a descriptor, so that one poll() waits for it and both streams together. Without
  // it (an old kernel), the end is awaited once both streams have closed. Called through syscall(): this
  // C library's header for it is unusable from C++.
  util::Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  bool ended = false;

  // The input socket stays open until the run is over: only its sending side is shut once all is sent.
  std::string_view unsent = io.input.value_or(std::string_view{});
  bool sending = io.input.has_value();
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
      unsent = {};  // The tool stopped reading; what it prints is still taken.
    }
    if (unsent.empty()) stop_sending();
  };

  std::array<Source, 2> sources{Source{Stream::out, &out.read, true}, Source{Stream::err, &err.read, io.read_err}};
  char buffer[kReadBuffer];
  // Reads what one source has now: the number of bytes, 0 when nothing more is there for the moment.
  const auto read_some = [&](Source& src) -> std::size_t {
    for (;;) {
      const ssize_t n = ::read(src.fd->get(), buffer, sizeof buffer);
      if (n > 0) {
        sink.bytes(src.stream, std::string_view(buffer, static_cast<std::size_t>(n)));
        return static_cast<std::size_t>(n);
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return 0;
      // End of the stream, or a read error, which ends it too.
      sink.end(src.stream);
      src.open = false;
      return 0;
    }
  };

  std::minstd_rand random(std::random_device{}());
  while (!ended) {
    std::array<pollfd, 4> fds{};
    std::array<Source*, 2> owner{};
    nfds_t streams = 0;
    for (auto& src : sources) {
      if (!src.open) continue;
      fds[streams] = pollfd{src.fd->get(), POLLIN, 0};
      owner[streams++] = &src;
    }
    nfds_t count = streams;
    const nfds_t input_at = count;
    if (sending) fds[count++] = pollfd{to_child.get(), POLLOUT, 0};
    const nfds_t end_at = count;
    const bool watch_end = pidfd.get() >= 0;
    if (watch_end) fds[count++] = pollfd{pidfd.get(), POLLIN, 0};
    if (count == 0) break;  // both streams closed and no way to watch the end: wait for it below
    if (::poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Serve the ready sources starting at a random one, so that neither stream has priority.
    const nfds_t first = streams > 0 ? static_cast<nfds_t>(random() % streams) : 0;
    for (nfds_t k = 0; k < streams; ++k) {
      const nfds_t i = (first + k) % streams;
      if (fds[i].revents != 0) read_some(*owner[i]);
    }
    if (input_at < end_at && fds[input_at].revents != 0) send_some();
    if (watch_end && fds[end_at].revents != 0) ended = true;
  }

  run.wait_error = wait_for(pid, run.wait_status);
  // Everything the tool wrote before its end is in the pipes now: read it to the end. A descendant that
  // still holds a pipe open does not keep the pass waiting: what is there now is read, at most what a pipe
  // can hold, and no more is awaited.
  for (auto& src : sources) {
    std::size_t drained = 0;
    while (src.open && drained <= kMaxPipeDrain) {
      const std::size_t n = read_some(src);
      if (n == 0) break;
      drained += n;
    }
    if (src.open) sink.end(src.stream);
  }
  return run;
}

}  // namespace

ChildRun run_child(const std::vector<std::string>& argv,
                   const std::function<void(Stream, const std::string&)>& on_line) {
  std::array<LineSplitter, 2> splitters{LineSplitter{kMaxLineBytes}, LineSplitter{kMaxLineBytes}};
  const auto splitter = [&](Stream s) -> LineSplitter& { return splitters[s == Stream::out ? 0 : 1]; };
  const auto emit = [&](Stream s) {
    return [&on_line, s](std::string_view bytes) { on_line(s, util::lossy_utf8(bytes)); };
  };
  const Sink sink{[&](Stream s, std::string_view bytes) { splitter(s).feed(bytes, emit(s)); },
                  [&](Stream s) { splitter(s).finish(emit(s)); }};
  return spawn_and_read(argv, ChildIo{}, sink);
}

ChildOutput run_child_with_input(const std::vector<std::string>& argv, std::string_view input) {
  ChildOutput result;
  const Sink sink{[&](Stream, std::string_view bytes) { result.out.append(bytes); }, [](Stream) {}};
  result.run = spawn_and_read(argv, ChildIo{input, false}, sink);
  return result;
}

std::string exit_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    std::string text = "signal: " + std::to_string(sig);
    if (const char* abbrev = ::sigabbrev_np(sig)) text += std::string(" (SIG") + abbrev + ")";
    if (WCOREDUMP(wait_status)) text += " (core dumped)";
    return text;
  }
  return "wait status: " + std::to_string(wait_status);
}

}  // namespace rclone_manager
