/*
 * Builds a private desktop for one test by spawning Xvfb, a session dbus-daemon and, when asked,
 * gnome-keyring-daemon as Child processes whose output goes to files in the session home, then
 * opening a GDBus connection that owns the status-notifier watcher name. start() must succeed
 * before launch, run or any tray call, because they read the env_ and bus_ that it fills. The Bus
 * runs its own GLib main loop on a separate thread, where its method handler appends registrations
 * to items under a mutex that the test-thread readers also take. Tray menus are read and clicked
 * through synchronous dbusmenu calls on that same connection, and windows are queried by running
 * xdotool as a child.
 */
#include "gui/support/gui_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <future>
#include <random>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

// Read by merged_env to copy this test process's environment.
extern char** environ;

namespace gui_testing {
namespace {

namespace fs = std::filesystem;

// An unopenable file gives an empty string: the failed stream supplies no characters, so nothing
// is inserted.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Standard input defaults to /dev/null; out and err are opened for appending, so a file reused
// across spawns (xvfb.out over several display attempts) keeps every run's output.
struct SpawnSpec {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  fs::path out{}, err{}, in = "/dev/null";
  std::optional<fs::path> cwd{};
};

// The file actions run in the child before exec: stdin is opened read-only and stdout and stderr
// are created with mode 0600 and appended to. The child gets only spec.env, and posix_spawnp looks
// up argv[0] on PATH. A failed spawn returns -1, and a Child built from -1 reports not running and
// is never signalled.
pid_t spawn(const SpawnSpec& spec) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, spec.in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, spec.out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, spec.err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());
  std::vector<char*> argv, envp;
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // rc is an error number, not errno, and pid is only meaningful when rc is 0; the argv and envp
  // pointers borrow from spec, which outlives the call.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The environment of this test process with the names of `extra` replaced.
std::vector<std::string> merged_env(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // The name is the text before the first '='; for example extra {"HOME": "/s"} drops HOME=/root
    // and appends HOME=/s, with the extra entries last in key order.
    const auto name = entry.substr(0, entry.find('='));
    if (!extra.contains(name)) out.push_back(entry);
  }
  for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

// With no newline the whole text is returned.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

// The paths are compiled in from macros the build defines.
fs::path product_executable() { return KTC_PRODUCT_EXECUTABLE; }
fs::path webdriver_executable() { return KTC_WEBDRIVER_EXECUTABLE; }
fs::path fixture_page_dir() { return KTC_FIXTURE_PAGE_DIR; }

// The script appends its first argument to opened.log, and the desktop file's Exec passes %u to
// it. The files go under the session's data and config folders, which start() hands to children as
// XDG_DATA_HOME and XDG_CONFIG_HOME. For {"inode/directory", "x-scheme-handler/https"} this writes
// MimeType=inode/directory;x-scheme-handler/https; and one default line per type.
fs::path register_open_recorder(const GuiSession& session, const std::vector<std::string>& mime_types) {
  const auto log = session.home() / "opened.log";
  const auto script = session.home() / "record-open.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  // Replaces the permissions with read, write and execute for the owner only, so the desktop entry
  // can run the script.
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(session.home() / "data" / "applications");
  std::string types, defaults;
  for (const auto& type : mime_types) {
    types += type + ";";
    defaults += type + "=ktc-recorder.desktop\n";
  }
  std::ofstream(session.home() / "data" / "applications" / "ktc-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script.string() << " %u\nMimeType=" << types
      << "\nNoDisplay=true\n";
  fs::create_directories(session.home() / "config");
  std::ofstream(session.home() / "config" / "mimeapps.list") << "[Default Applications]\n" << defaults;
  return log;
}

fs::path install_test_program(const GuiSession& session, const std::string& api_base) {
  const auto folder = session.home() / "installed";
  fs::create_directories(folder);
  // overwrite_existing lets this be called again in the same session.
  fs::copy_file(webdriver_executable(), folder / "korrin-tarvine-cloud", fs::copy_options::overwrite_existing);
  std::ofstream(folder / "deployment.json") << "{\"api_base\": \"" << api_base << "\"}";
  return folder / "korrin-tarvine-cloud";
}

// --- Child ---

Child::~Child() { stop(); }

// A reaped status is cached and returned on every later call, since waitpid cannot report the same
// child twice. Otherwise it polls with WNOHANG every 10 ms until the limit; with 0ms it checks
// exactly once. A signalled child maps to 128 plus the signal, so SIGTERM (15) gives 143. A
// waitpid error returns none at once.
std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (r < 0 || std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

// Polling reaps a finished child, after which its status is cached and it stays not running.
bool Child::running() { return pid_ > 0 && !wait_exit(0ms); }

void Child::stop() {
  // Skips failed spawns and already reaped children, so a pid the system may have reused is never
  // signalled.
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGTERM);
  // SIGTERM gets up to 5 s; only then is SIGKILL sent, followed by another wait of up to 5 s.
  if (!wait_exit(5s)) {
    ::kill(pid_, SIGKILL);
    (void)wait_exit(5s);
  }
}

// Rereads the file on every call, so it includes whatever the process has written up to that
// moment.
std::string Child::output() const { return slurp(output_); }

// --- the session bus and its status-bar watcher ---

struct GuiSession::Bus {
  // A private context: start pushes it as the bus thread's default before connecting, so the
  // connection's callbacks dispatch on that thread and not on the test thread.
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* connection = nullptr;
  std::thread thread;
  // Guards items, which the handler writes on the bus thread while the test thread copies or lists
  // them.
  std::mutex mutex;
  std::vector<TrayItem> items;
  // The reference point for TrayItem::seconds.
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  // The quit is scheduled in the bus thread's context and the thread joined before the connection
  // is closed, so no callback can run on a closed or freed connection; the loop and context are
  // released last.
  ~Bus() {
    if (thread.joinable()) {
      g_main_context_invoke(context, [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      }, loop);
      thread.join();
    }
    if (connection) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // Only RegisterStatusNotifierItem changes state; host registration is answered with an empty
  // reply and nothing is recorded.
  static constexpr const char* kWatcherXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface></node>)";

  // The connection is made on the bus thread after the private context is pushed. The promise
  // reports whether connecting, exporting and claiming the name all worked, and the caller blocks
  // on it; this also keeps the captured reference to ready valid. On failure the thread ends
  // without running the loop.
  bool start(const std::string& address) {
    std::promise<bool> ready;
    auto done = ready.get_future();
    thread = std::thread([this, address, &ready] {
      g_main_context_push_thread_default(context);
      GError* error = nullptr;
      connection = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      // The two flags make GDBus authenticate as a client and register with the daemon, which
      // gives the connection a unique name.
      bool ok = connection != nullptr;
      if (ok) ok = export_watcher();
      if (error) g_error_free(error);
      ready.set_value(ok);
      if (ok) g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
    return done.get();
  }

  bool export_watcher() {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // Static so the registration can keep pointing at it; the handlers reach this Bus through the
    // user data passed at registration.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<Bus*>(data);
          // An argument starting with '/' is an object path and the sender's unique name becomes
          // the service; otherwise the argument is the bus name and the path defaults to
          // /StatusNotifierItem. For example, sender :1.7 registering /x/Item gives service :1.7
          // and path /x/Item. A repeated registration is appended again.
          if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* arg = nullptr;
            g_variant_get(params, "(&s)", &arg);
            // Items register with either their bus name or their object path.
            TrayItem item{sender, arg && arg[0] == '/' ? arg : "/StatusNotifierItem"};
            if (arg && arg[0] != '/') item.service = arg;
            item.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - self->started).count();
            std::lock_guard lock(self->mutex);
            self->items.push_back(item);
          }
          // Every method, registration or not, gets an empty reply.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
           gpointer data) -> GVariant* {
          // The host is always reported registered and the version is 0; any other property
          // returns each item as service plus path joined, such as :1.7/x/Item.
          auto* self = static_cast<Bus*>(data);
          if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
          if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          GVariantBuilder b;
          g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
          std::lock_guard lock(self->mutex);
          for (const auto& i : self->items) g_variant_builder_add(&b, "s", (i.service + i.path).c_str());
          return g_variant_builder_end(&b);
        },
        nullptr,
        {}};
    const guint id = g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
    // The registration keeps its own reference to the interface info, so the parsed node can be
    // released here.
    g_dbus_node_info_unref(node);
    if (id == 0) return false;
    // Claims the watcher's well-known name so items looking for a watcher find this one; a failed
    // call makes start fail.
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

  // A blocking call from the test thread on the connection whose loop runs on the bus thread, with
  // a 10 s timeout. It returns null on any error or a reply of another type, and the caller unrefs
  // the result. A null reply_type accepts any reply.
  GVariant* call(const TrayItem& item, const std::string& path, const char* iface, const char* method,
                 GVariant* params, const char* reply_type) {
    return g_dbus_connection_call_sync(connection, item.service.c_str(), path.c_str(), iface, method, params,
                                       reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       10000, nullptr, nullptr);
  }
};

// --- GuiSession ---

GuiSession::GuiSession(Options options) : options_(options) {}

GuiSession::~GuiSession() {
  // Reverse of the start order: the watcher's connection closes before the daemons it talks to,
  // and Xvfb goes last. home_, declared first, is destroyed after all of them, so the children's
  // output files outlive the children.
  bus_.reset();
  keyring_.reset();
  dbus_.reset();
  xvfb_.reset();
}

::testing::AssertionResult GuiSession::start() {
  // runtime_dir is home/run; owner_all gives it mode 0700.
  for (const char* d : {"run", "data", "config", "cache", "keyring"}) fs::create_directories(home() / d);
  fs::permissions(runtime_dir(), fs::perms::owner_all);

  // -noreset: without it the server resets whenever its last client goes, refusing connections meanwhile.
  // A display number of our own, picked at random from a high range: -displayfd hands out the lowest free
  // one, which a server of another test that is just ending may still clean up after (removing the new
  // server's socket).
  std::mt19937 random(std::random_device{}());
  // Up to 20 tries at numbers 200 to 899, skipping any with a lock file. A try succeeds only if
  // the display accepts a connection while this Xvfb still runs; a server that exits (for example
  // because the number was just taken) ends the wait early. Replacing xvfb_ runs the old Child's
  // destructor, which stops a server still running from a failed try.
  for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
    const int n = 200 + static_cast<int>(random() % 700);
    if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    const std::string name = ":" + std::to_string(n);
    SpawnSpec x{{"Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}, merged_env({}),
                home() / "xvfb.out", home() / "xvfb.out"};
    xvfb_ = std::make_unique<Child>(spawn(x), home() / "xvfb.out");
    const bool up = wait_until("Xvfb", [&] { return !xvfb_->running() || display_accepts(name); }, {}, 60s);
    if (up && xvfb_->running()) display_ = name;
  }
  // xvfb.out is appended across tries, so the message holds every try's output.
  if (display_.empty()) return ::testing::AssertionFailure() << "Xvfb did not start: " << xvfb_->output();

  // The bus starts what is asked of it with its own environment: with the session's folders, whatever it
  // starts keeps to the session's home.
  const std::map<std::string, std::string> folders = {{"HOME", home().string()},
                                                      {"XDG_RUNTIME_DIR", runtime_dir().string()},
                                                      {"XDG_DATA_HOME", (home() / "data").string()},
                                                      {"XDG_CONFIG_HOME", (home() / "config").string()},
                                                      {"XDG_CACHE_HOME", (home() / "cache").string()}};
  // --print-address=1 writes the address to standard output, here dbus.out, so stderr (dbus.err)
  // is what the failure message shows; a newline means the address is fully written.
  const auto dout = home() / "dbus.out";
  SpawnSpec d{{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, merged_env(folders),
              dout, home() / "dbus.err"};
  dbus_ = std::make_unique<Child>(spawn(d), home() / "dbus.err");
  if (auto up = wait_until("dbus-daemon to print its address",
                            [&] { return slurp(dout).find('\n') != std::string::npos; },
                            [&] { return "its output: " + dbus_->output(); });
      !up)
    return up;
  bus_address_ = first_line(slurp(dout));

  // No accessibility bus: asked for one, the session bus starts a launcher, a bus of its own and a registry,
  // and these can outlive the session. GTK keeps off it with NO_AT_BRIDGE. The web view ignores that and asks
  // the session bus for the address unless AT_SPI_BUS_ADDRESS names one (nothing listens at this one); its
  // page processes would then try that address, unless their own variable is set, and empty: no address.
  auto session_env = folders;
  // None of these keys are in folders, so insert adds every one; the result is then merged over
  // the test's own environment.
  session_env.insert({{"DISPLAY", display_},
              {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
              {"NO_AT_BRIDGE", "1"},
              {"GTK_A11Y", "none"},
              {"AT_SPI_BUS_ADDRESS", "unix:path=" + (home() / "no-accessibility-bus").string()},
              {"WEBKIT_A11Y_BUS_ADDRESS", ""}});
  // The base environment of every launch and run.
  env_ = merged_env(session_env);

  bus_ = std::make_unique<Bus>();
  if (!bus_->start(bus_address_)) return ::testing::AssertionFailure() << "the status-bar watcher did not start";

  // Standard input is the password file, which --unlock reads.
  if (options_.keyring) {
    const auto password = home() / "keyring.password";
    std::ofstream(password) << "ktc-test";
    auto env = env_;
    env.push_back("XDG_DATA_HOME=" + (home() / "keyring").string());
    SpawnSpec k{{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env,
                home() / "keyring.out", home() / "keyring.out", password};
    keyring_ = std::make_unique<Child>(spawn(k), home() / "keyring.out");
    // Asks the daemon over the watcher's connection, 2 s per call, whether the secrets name has an
    // owner; a failed call counts as not yet.
    auto up = wait_until("the keyring to own org.freedesktop.secrets", [&] {
      GVariant* r = g_dbus_connection_call_sync(bus_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      gboolean has = FALSE;
      if (r) {
        g_variant_get(r, "(b)", &has);
        g_variant_unref(r);
      }
      return has == TRUE;
    }, [&] { return "its output: " + keyring_->output(); });
    if (!up) return up;
  }
  return ::testing::AssertionSuccess();
}

std::unique_ptr<Child> GuiSession::launch(const std::vector<std::string>& argv,
                                          const std::map<std::string, std::string>& extra,
                                          const std::optional<fs::path>& cwd) {
  // Shared by every session in the process, so output files run child-1.out, child-2.out and so on
  // without collisions.
  static int counter = 0;
  const auto out = home() / ("child-" + std::to_string(++counter) + ".out");
  auto env = env_;
  for (const auto& [k, v] : extra) {
    // Removes every entry named k before appending the new one; for example {"LANG": "C"} drops
    // the session's LANG=... and adds LANG=C.
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(k + "="); });
    env.push_back(k + "=" + v);
  }
  return std::make_unique<Child>(spawn({argv, env, out, out, "/dev/null", cwd}), out);
}

std::string GuiSession::run(const std::vector<std::string>& argv) {
  auto child = launch(argv);
  // On a timeout the result is empty and the Child's destructor stops the helper. The exit code is
  // not checked, and the text holds both streams because launch sends them to one file.
  const auto status = child->wait_exit(30s);
  std::string out = child->output();
  return status ? out : "";
}

::testing::AssertionResult GuiSession::wait_for_tray_items(std::size_t count, std::vector<TrayItem>& items,
                                                       std::chrono::milliseconds limit) {
  return wait_until(
      std::to_string(count) + " items registered with the status-bar watcher",
      [&] {
        // Copies the list under the lock on each poll, so items holds the last snapshot even when
        // the wait fails.
        std::lock_guard lock(bus_->mutex);
        items = bus_->items;
        return items.size() >= count;
      },
      [&] { return describe_tray(); }, limit);
}

std::string GuiSession::describe_tray() {
  std::ostringstream out;
  {
    // The lock is released before the blocking ListNames call, so the handler thread can still
    // record registrations meanwhile.
    std::lock_guard lock(bus_->mutex);
    out << bus_->items.size() << " registered [";
    for (const auto& i : bus_->items) out << " " << i.service << i.path << " after " << i.seconds << " s";
    out << " ]";
  }
  out << "; names on the bus [";
  GVariant* reply = g_dbus_connection_call_sync(bus_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (reply) {
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    for (const gchar* name = nullptr; g_variant_iter_loop(names, "&s", &name);) out << " " << name;
    g_variant_iter_free(names);
    g_variant_unref(reply);
  }
  out << " ]";
  return out.str();
}

std::string GuiSession::item_property(const TrayItem& item, const std::string& name) {
  // Empty for an item without a service, a failed call or a value that is neither a string nor an
  // object path.
  if (item.service.empty()) return "";
  GVariant* reply = bus_->call(item, item.path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()), "(v)");
  if (!reply) return "";
  GVariant* inner = nullptr;
  g_variant_get(reply, "(v)", &inner);
  std::string out;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(inner, G_VARIANT_TYPE_OBJECT_PATH))
    out = g_variant_get_string(inner, nullptr);
  g_variant_unref(inner);
  g_variant_unref(reply);
  return out;
}

std::vector<MenuEntry> GuiSession::menu_entries(const TrayItem& item) {
  std::vector<MenuEntry> out;
  if (item.service.empty()) return out;
  // The Menu property gives the dbusmenu object path; without it there are no entries.
  const std::string menu = item_property(item, "Menu");
  if (menu.empty()) return out;
  const char* no_props[] = {nullptr};
  // Root id 0, depth -1 and no property filter; only the root's direct children (element 2 of the
  // layout) are read, each wrapped in a variant.
  GVariant* reply = bus_->call(item, menu, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii^as)", 0, -1, no_props), "(u(ia{sv}av))");
  if (!reply) return out;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry e;
    GVariant* props = nullptr;
    // The nullptr skips the entry's own children.
    g_variant_get(child, "(i@a{sv}@av)", &e.id, &props, nullptr);
    const gchar* text = nullptr;
    if (g_variant_lookup(props, "label", "&s", &text)) e.label = text;
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) e.enabled = enabled;
    // An entry counts as a separator only when its type property is exactly "separator".
    if (g_variant_lookup(props, "type", "&s", &text)) e.separator = g_strcmp0(text, "separator") == 0;
    gboolean visible = TRUE;
    g_variant_lookup(props, "visible", "b", &visible);
    // Hidden entries are dropped, so indexes count visible entries only: the window test's
    // entries[2] is the third visible entry.
    if (visible) out.push_back(e);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return out;
}

void GuiSession::click_menu_entry(const TrayItem& item, int id) {
  if (item.service.empty()) return;
  const std::string menu = item_property(item, "Menu");
  // An Event "clicked" with int32 0 as data and timestamp 0; the reply's contents are ignored.
  GVariant* reply = bus_->call(item, menu, "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
  if (reply) g_variant_unref(reply);
}

std::vector<std::string> GuiSession::windows_titled(const std::string& title) {
  // xdotool matches the name as a regular expression; ^ and $ make only whole titles match. Ids
  // come one per line, and a failed run gives none.
  std::istringstream ids(run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}));
  std::vector<std::string> out;
  for (std::string id; ids >> id;) out.push_back(id);
  return out;
}

::testing::AssertionResult GuiSession::wait_for_focus(const std::string& window_id) {
  std::string focused;
  return wait_until(
      "window " + window_id + " focused",
      [&] {
        focused = run({"xdotool", "getwindowfocus"});
        // xdotool prints the focused id in decimal followed by a newline, so window_id must be in
        // that same form.
        return focused == window_id + "\n";
      },
      [&] { return "the focus on window " + focused; });
}

}  // namespace gui_testing
