/*
 * Builds a private test world and takes it down again. It starts Xvfb, the demo server and
 * WebKitWebDriver as child processes, each in a process group of its own, and starts the program
 * through WebDriver sessions. start() must run before anything else: it brings up the display,
 * then the server, then copies the program with a deployment.json that names the server, then the
 * driver. launch() opens a session once no earlier instance holds its lock. Every child gets
 * environment(), the test process's own variables with display, home, XDG, bus and proxy entries
 * replaced; environment_on_bus() adds the private bus address that the driver's wrapper writes to
 * bus.address.
 */
#include "page_world.h"

#include "support/webdav_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

// The parent's variables, which environment() copies minus the entries it replaces.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// Pointers into the strings of `texts` with a closing nullptr, as posix_spawn wants for argv and
// envp; they stay valid only while `texts` lives unchanged, so callers spawn from local copies.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Whether a program of this test holds its single-instance lock: it runs, or is still on its way out. A launch
// meanwhile hands itself over to that program and ends, and the driver then waits for it in vain.
bool instance_held(const fs::path& run_dir) {
  std::error_code ec;
  // With `ec`, a missing or unreadable run folder yields no entries, and so false.
  for (const auto& entry : fs::directory_iterator(run_dir, ec)) {
    const fs::path lock = entry.path() / "instance.lock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // Entries without a lock file, including plain files, fail the open and are skipped.
    if (fd < 0) continue;
    // A non-blocking exclusive flock fails while another process holds the lock; any failure is
    // counted as held.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);  // and with it the lock, when taken here
    if (held) return true;
  }
  return false;
}

}  // namespace

::testing::AssertionResult Spawned::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                          const fs::path& log, int keep_fd) {
  // Local copies, because pointers() needs non-const strings that must outlive the spawn.
  std::vector<std::string> args = argv, envs = env;
  auto arg_ptrs = pointers(args);
  auto env_ptrs = pointers(envs);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // stderr becomes a copy of the log opened on stdout, so both streams land in one file in the
  // order they are written.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // A descriptor made by dup2 has FD_CLOEXEC cleared, so a pipe end opened with O_CLOEXEC still
  // reaches the child as fd 3; start_display relies on this for Xvfb's -displayfd 3.
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that ending it ends whatever it started (bus, keyring, browser processes).
  posix_spawnattr_setpgroup(&attr, 0);
  // Group id 0 makes the child's pid its group id, which is what kill(-pid_) addresses.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // posix_spawnp returns its error number rather than setting errno, hence strerror(err).
  int err = ::posix_spawnp(&pid_, arg_ptrs[0], &actions, &attr, arg_ptrs.data(), env_ptrs.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    pid_ = -1;
    return ::testing::AssertionFailure() << "cannot start " << argv[0] << ": " << std::strerror(err);
  }
  return ::testing::AssertionSuccess();
}

bool Spawned::running() {
  // pid_ <= 0 means never started, failed to start, or already reaped.
  if (pid_ <= 0) return false;
  int status = 0;
  // A WNOHANG wait returns the pid only once the leader has exited, and that wait reaps it. The
  // group is signalled here, before pid_ is cleared, because stop() returns at once afterwards.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    // The leader is gone; what it started may still run, so the group is still ended by stop().
    ::kill(-pid_, SIGTERM);
    pid_ = -1;
    return false;
  }
  return true;
}

void Spawned::stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  // Five seconds of grace, polled every 20 ms.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  // Members that outlived the leader.
  ::kill(-pid_, SIGKILL);
  // Clearing the pid makes stop() a no-op on later calls, including the one from the destructor.
  pid_ = -1;
}

// root_ is declared before home_, storage_ and program_, so it exists when they are built from it.
PageWorld::PageWorld(WorldOptions options)
    : options_(options), home_(root_ / "home"), storage_(root_ / "storage"), program_(root_ / "program") {
  // data, config, cache and run become the XDG folders in environment(); logs receives every
  // child's output.
  for (const char* dir : {"home", "data", "config", "cache", "storage", "program", "logs"}) {
    fs::create_directories(root_ / dir);
  }
  // The file server's storage already holds the remote folder that the program syncs with.
  fs::create_directories(storage_ / "KORRIN-CLOUD-TEST");
  fs::create_directories(root_ / "run");
  // 0700, as the XDG base directory rules ask of XDG_RUNTIME_DIR, which points here.
  fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
}

// The session is ended while the driver still runs, since ending it ends the program; then driver,
// server and display are stopped in that order.
PageWorld::~PageWorld() {
  if (driver_ && driver_->in_session()) (void)driver_->end_session();
  driver_process_.stop();
  server_.stop();
  xvfb_.stop();
}

std::vector<std::string> PageWorld::environment() const {
  // Each prefix includes '=', so only that exact variable is dropped (HOME= does not match
  // HOMEBREW_PREFIX=). The bus address and KTC_IN_PRIVATE_BUS are removed so children never reach
  // the caller's session bus.
  static const char* const dropped[] = {"DISPLAY=",          "WAYLAND_DISPLAY=",     "HOME=",
                                        "XDG_DATA_HOME=",    "XDG_CONFIG_HOME=",     "XDG_CACHE_HOME=",
                                        "XDG_RUNTIME_DIR=",  "DBUS_SESSION_BUS_ADDRESS=", "KTC_IN_PRIVATE_BUS=",
                                        "http_proxy=",       "https_proxy=",         "no_proxy=",
                                        "HTTP_PROXY=",       "HTTPS_PROXY=",         "NO_PROXY="};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool drop = false;
    for (const char* d : dropped) drop = drop || entry.starts_with(d);
    if (!drop) env.emplace_back(entry);
  }
  const fs::path& r = root_.path();
  // display_ is still empty while Xvfb itself is being started, so Xvfb gets an empty DISPLAY.
  env.push_back("DISPLAY=" + display_);
  env.push_back("GDK_BACKEND=x11");
  env.push_back("HOME=" + home_.string());
  env.push_back("XDG_DATA_HOME=" + (r / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (r / "config").string());
  env.push_back("XDG_CACHE_HOME=" + (r / "cache").string());
  env.push_back("XDG_RUNTIME_DIR=" + (r / "run").string());
  // Only loopback traffic: the page's web-font request goes to a closed local port and fails at once, so the
  // fallback fonts draw; everything addressed to 127.0.0.1 goes direct.
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) {
    env.push_back(std::string(name) + "=http://127.0.0.1:9");
  }
  // Loopback is exempt from the proxy, so the demo server and the driver are reached directly.
  env.push_back("no_proxy=127.0.0.1,localhost");
  env.push_back("NO_PROXY=127.0.0.1,localhost");
  return env;
}

std::vector<std::string> PageWorld::environment_on_bus() const {
  std::vector<std::string> env = environment();
  // bus.address exists only once the driver's wrapper has written it; until then, or while it is
  // empty, no bus variable is added.
  if (auto bus = read_file(root_ / "bus.address"); !bus.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
  return env;
}

::testing::AssertionResult PageWorld::start_display() {
  int fds[2];
  // Both ends are close-on-exec so no other child inherits them; the write end reaches Xvfb only
  // through the dup onto fd 3.
  if (::pipe2(fds, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
  auto started = xvfb_.start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                             environment(), root_ / "logs/xvfb.log", fds[1]);
  ::close(fds[1]);
  if (!started) {
    ::close(fds[0]);
    return started;
  }
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Xvfb writes the display number and a newline. The 200 ms poll timeout lets the 30 s deadline
  // be checked between reads. For example, "1\n" gives display_ ":1".
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[32];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    // End of file or a read error ends the wait; the newline check below then reports the failure.
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    return ::testing::AssertionFailure() << "Xvfb gave no display number:\n" << read_file(root_ / "logs/xvfb.log");
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PageWorld::start_server() {
  // The server writes the port it chose to this file, which is how server_port_ is learned.
  const fs::path port_file = root_ / "server.port";
  std::vector<std::string> argv = {"python3", KTC_SOURCE_DIR "/scripts/demo-server.py", "--storage",
                                   storage_.string(), "--port-file", port_file.string()};
  if (options_.login_delay > 0) {
    argv.push_back("--login-delay");
    argv.push_back(std::to_string(options_.login_delay));
  }
  if (options_.serve_updates) {
    fs::create_directories(updates_dir());
    argv.push_back("--updates");
    argv.push_back(updates_dir().string());
  }
  auto started = server_.start(argv, environment(), root_ / "logs/demo-server.log");
  if (!started) return started;
  // The wait also ends if the server exits, so a crash shows up as the port check below with its
  // log.
  if (auto up = testing_support::wait_until(
          "the demo server's port file", [&] { return fs::exists(port_file) || !server_.running(); },
          [&] { return "its log: " + read_file(root_ / "logs/demo-server.log"); });
      !up) {
    return up;
  }
  // atoi yields 0 for an empty or non-numeric file, which the check below treats as failure.
  server_port_ = std::atoi(read_file(port_file).c_str());
  if (server_port_ <= 0) {
    return ::testing::AssertionFailure() << "demo server failed:\n" << read_file(root_ / "logs/demo-server.log");
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult PageWorld::start_driver() {
  // free_loopback_port only finds a port free at that moment, and another process may take it
  // before the driver binds it. So a failed start is stopped and retried on a new port, five times
  // at most.
  for (int attempt = 0; attempt < 5; ++attempt) {
    driver_port_ = testing_support::free_loopback_port();
    // After `sh -c SCRIPT`, the next word is $0, so the bus file path is $1 and the port is $2. On
    // a terminal, `script -qfec` runs the driver under a pseudo-terminal, flushing its output and
    // discarding the typescript.
    auto started = driver_process_.start(
        // The private bus's address is kept for the X tools that read the accessibility tree.
        {KTC_SOURCE_DIR "/scripts/with-secret-service.sh", "sh", "-c",
         options_.driver_on_terminal
             ? "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1\"; exec script -qfec \"WebKitWebDriver --port=$2\" /dev/null"
             : "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1\"; exec WebKitWebDriver --port=\"$2\"",
         "sh", (root_ / "bus.address").string(), std::to_string(driver_port_)},
        environment(), root_ / "logs/driver.log");
    if (!started) return started;
    // Replaces the previous attempt's client, which pointed at a port that did not answer.
    driver_ = std::make_unique<testing_support::WebDriverClient>(driver_port_);
    // The wait ends either when the driver answers or when it has died; running() afterwards tells
    // the two apart.
    if (testing_support::wait_until("WebKitWebDriver to answer",
                                    [&] { return driver_->ready() || !driver_process_.running(); }) &&
        driver_process_.running()) {
      return ::testing::AssertionSuccess();
    }
    driver_process_.stop();
  }
  return ::testing::AssertionFailure() << "WebKitWebDriver did not start:\n" << read_file(root_ / "logs/driver.log");
}

::testing::AssertionResult PageWorld::start() {
  // The display comes first because every later child inherits DISPLAY. The server comes before
  // the deployment file because api_base() needs server_port_.
  if (auto r = start_display(); !r) return r;
  if (auto r = start_server(); !r) return r;
  // The program's copy, with a deployment file of this test's own beside it.
  const fs::path binary = program_ / fs::path(KTC_PROGRAM_BINARY).filename();
  fs::copy_file(KTC_PROGRAM_BINARY, binary, fs::copy_options::overwrite_existing);
  nlohmann::json deployment = {{"api_base", api_base()},
                               {"default_storage_credential", {{"user", "demo-dav"}, {"pass", "demo-dav-pass"}}}};
  write_file(program_ / "deployment.json", deployment.dump());
  // From here program_ names the executable that launch() hands to each session, until
  // use_program() replaces it.
  program_ = binary;
  return start_driver();
}

::testing::AssertionResult PageWorld::launch(const std::vector<std::string>& args) {
  if (auto gone = testing_support::wait_until("the earlier program of this test to let go of its single-instance lock",
                                              [&] { return !instance_held(root_ / "run"); },
                                              [&] { return "it still holds it\n" + logs(); });
      !gone) {
    return gone;
  }
  // Timed only for the failure message, to show how long the session request took.
  const auto asked = std::chrono::steady_clock::now();
  if (auto started = driver_->start_session(program_.string(), args); !started) {
    return ::testing::AssertionFailure()
           << "session (asked for "
           << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - asked).count()
           << " s ago): " << started.error() << "\n" << logs();
  }
  // The page's scripts have all run (its handlers are attached) once the document is complete.
  std::string seen;
  return testing_support::wait_until(
      "the page loaded with the bridge",
      [&] {
        // Element 0 is the address, 1 is readyState and 2 is typeof window.korrin; `seen` keeps
        // the last answer or error for the failure message.
        auto r = driver_->execute("return [location.href, document.readyState, typeof window.korrin];");
        seen = r.ok() ? r->dump() : r.error();
        return r.ok() && (*r)[1] == "complete" && (*r)[2] == "object";
      },
      [&] { return "[address, readyState, typeof korrin] " + seen + "\n" + logs(); });
}

void PageWorld::end_program() {
  // Does nothing when no session is open.
  if (driver_ && driver_->in_session()) (void)driver_->end_session();
}

::testing::AssertionResult PageWorld::spawn(Spawned& process, const std::vector<std::string>& argv,
                                            const std::string& log_name) {
  // Uses the bus environment, so tools started here share the program's private bus and keyring.
  return process.start(argv, environment_on_bus(), root_ / "logs" / log_name);
}

int PageWorld::run_x_tool(const std::vector<std::string>& argv, std::string* out) {
  int fds[2];
  // -1 stands for a failed pipe or spawn, and also for a tool ended by a signal.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> args = argv, envs = environment_on_bus();
  auto arg_ptrs = pointers(args);
  auto env_ptrs = pointers(envs);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // stdout goes into the pipe; stderr is the test process's own, and the tool runs in the test's
  // process group.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  int err = ::posix_spawnp(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string text;
  if (err == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (err != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // `out` is left untouched when the spawn failed.
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Only the driver's and the demo server's logs, each under a "--- name" heading; Xvfb's log
// appears only in start_display's own failure.
std::string PageWorld::logs() const {
  std::string text;
  for (const char* name : {"driver.log", "demo-server.log"}) {
    text += std::string("--- ") + name + "\n" + read_file(root_ / "logs" / name);
  }
  return text;
}

}  // namespace e2e
