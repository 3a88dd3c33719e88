#include "shell/run.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>

#include <gtk/gtk.h>

#include "commands/dispatch.h"
#include "config/deployment.h"
#include "context/app_context.h"
#include "shell/main_thread.h"
#include "shell/services/dialog.h"
#include "shell/services/opener.h"
#include "shell/services/service_env.h"
#include "shell/single_instance/single_instance.h"
#include "shell/startup_faults.h"
#include "shell/tray/tray_icon.h"
#include "shell/tray/tray_menu.h"
#include "shell/window/main_window.h"
#include "util/inherited_children.h"
#include "util/os_error.h"

namespace shell {
namespace {

constexpr int kStartupFailure = 101;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr std::string_view kProduct = "Korrin Tarvine Cloud";
// The event loop does no long work, so a second launch that it has not shown the window for within this is
// one it will not show it for; the launch waits longer than this for its answer.
constexpr auto kHandoverBound = std::chrono::seconds(1);

#ifdef KTC_WEBDRIVER
constexpr bool kAutomation = true;
#else
constexpr bool kAutomation = false;
#endif

int fail(const std::string& message) {
  std::cerr << message << std::endl;
  return kStartupFailure;
}

// Ends the process without running anything of the program's own: destructors would wait for a sync pass
// under way, and quitting must not. The pass itself goes on to its end without the program.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

// Everything the running shell holds; lives on the main thread's stack until the process ends.
struct Shell {
  StartupFault fault = StartupFault::none;
  std::string test_page_dir;
  std::optional<context::AppContext> ctx;
  std::shared_ptr<commands::AppState> state = std::make_shared<commands::AppState>();
  commands::CommandContext command_ctx;
  ServiceEnv env;
  std::filesystem::path runtime_dir;
  std::unique_ptr<TrayIcon> declared_tray;
  std::unique_ptr<SingleInstance> single_instance;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<TrayIcon> program_tray;
  std::atomic<Bridge*> page_bridge{nullptr};
  Handover launch;
  int exit_status = 0;
};

struct Service {
  std::string_view name;
  util::Status (*setup)(Shell&);
};

util::Status no_setup(Shell&) { return {}; }

util::Status setup_single_instance(Shell& shell) {
  auto acquired = SingleInstance::acquire(shell.runtime_dir, shell.launch, [&shell](Handover) -> bool {
    // on_second_instance: the second launch's arguments and folder change nothing. It is taken once the
    // event loop has brought the window up; a loop that has stopped (the program is quitting) never runs
    // this, and the launch, left unanswered, starts by itself.
    auto shown = std::make_shared<std::promise<void>>();
    auto done = shown->get_future();
    post_to_main([&shell, shown] {
      if (shell.window) shell.window->show_and_focus();
      shown->set_value();
    });
    return done.wait_for(kHandoverBound) == std::future_status::ready;
  });
  if (!acquired) return util::Error{"single instance: " + acquired.error()};
  // Handed over to the running instance: this launch ends before any window exists.
  if (!*acquired) end_process(0);
  shell.single_instance = std::move(*acquired);
  return {};
}

// The window shell's services in registration order, which is also the order of their set-up.
constexpr Service kServices[] = {
    {"single-instance", setup_single_instance},
    {"shell", no_setup},
    {"opener", no_setup},
    {"dialog", no_setup},
    {"updater", no_setup},
    {"process", no_setup},
    {"autostart", no_setup},
};

commands::AppHandle make_app_handle(Shell& shell) {
  commands::AppHandle app;
  app.pick_folder = [&shell](const std::string& title, commands::PickDone done) {
    post_to_main([&shell, title, done = std::move(done)]() mutable {
      ChooserRequest request{GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title, false, ""};
      choose_files(shell.window ? shell.window->window() : nullptr, request,
                   [done = std::move(done)](std::vector<std::string> chosen) {
                     if (chosen.empty()) return done(std::nullopt);
                     done(commands::PickedItem{commands::PickedItem::Kind::path, chosen.front()});
                   });
    });
  };
  app.open_path = [](const std::string& path) { return open_local_path(path); };
  app.open_url = [](const std::string& url) { return open_address(url); };
  app.emit = [&shell](const std::string& event, const std::string& payload) -> util::Status {
    Bridge* bridge = shell.page_bridge.load();
    if (!bridge) return util::Error{"the window does not exist yet"};
    bridge->emit(event, payload);
    return {};
  };
  return app;
}

void request_exit(Shell& shell, int status) {
  shell.exit_status = status;
  gtk_main_quit();
}

void on_page_call(Shell& shell, PageCall call, Responder reply) {
  if (call.cmd.starts_with("plugin:")) {
    if (!context::service_call_allowed(shell.ctx->grant, call.cmd, call.window_label, call.window_label, call.origin))
      return reply(util::Error{call.cmd + " is not allowed for this page"});
    handle_service_call(shell.env, call.cmd, call.args, std::move(reply));
    return;
  }
  // The program's own commands need no grant, but only its own pages may call them.
  if (call.origin != context::Origin::local)
    return reply(util::Error{"command " + call.cmd + " is not allowed for this page"});
  const std::string name = call.cmd;
  if (!commands::dispatch_command(shell.command_ctx, std::move(call.cmd), std::move(call.args), reply))
    reply(util::Error{"command " + name + " not found"});
}

util::Status setup_tray(Shell& shell) {
  if (shell.fault == StartupFault::tray) return util::Error{"tray icon: injected fault"};
  TrayActions actions;
  actions.show_main_window = [&shell] {
    if (shell.window) shell.window->show_and_focus();
  };
  actions.exit = [&shell](int status) { request_exit(shell, status); };
  actions.spawn = [](std::function<void()> task) { run_detached(std::move(task)); };
  actions.app = shell.command_ctx.app;
  actions.state = shell.state;
  auto icon = TrayIcon::create(shell.ctx->manifest.identity.package_name + "-menu", shell.ctx->default_window_icon,
                               std::string(kProduct), shell.runtime_dir, tray_menu_entries(),
                               [&shell, actions](std::string_view id) { handle_tray_menu(actions, id); });
  if (!icon) return util::Error{icon.error()};
  shell.program_tray = std::move(*icon);
  return {};
}

// Steps run once the event loop turns: the window "main", then the tray with the program's menu.
void on_ready(Shell& shell) {
  shell.window = std::make_unique<MainWindow>(
      *shell.ctx, [&shell](PageCall call, Responder reply) { on_page_call(shell, std::move(call), std::move(reply)); },
      kAutomation, shell.test_page_dir);
  shell.env.window = shell.window.get();
  shell.page_bridge.store(&shell.window->bridge());
  if (auto status = setup_tray(shell); !status) {
    std::cerr << "Failed to setup app: " << status.error() << std::endl;
    request_exit(shell, kStartupFailure);
  }
}

// The shell's build: its display, the manifest's own tray icon, then each service's set-up in order.
util::Status build_shell(Shell& shell, const char* program_name) {
  if (shell.fault == StartupFault::shell) return util::Error{"injected fault"};
  // A launch's arguments have no effect: GTK would read its own options (--display, --g-fatal-warnings, ...)
  // from them, so it sees only the program's name.
  std::string name = program_name ? program_name : "korrin-tarvine-cloud";
  char* gtk_argv_storage[] = {name.data(), nullptr};
  char** gtk_argv = gtk_argv_storage;
  int gtk_argc = 1;
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) return util::Error{"cannot open the display"};
  const auto& icon = shell.ctx->default_window_icon;
  if (!icon.rgba.empty()) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }
  auto dir = SingleInstance::prepare_dir(shell.ctx->manifest.identity.identifier);
  if (!dir) return util::Error{dir.error()};
  shell.runtime_dir = *dir;
  const auto& tray = shell.ctx->manifest.tray;
  auto declared = TrayIcon::create(tray.id, tray.image, tray.tooltip, shell.runtime_dir, {}, [](std::string_view) {});
  if (!declared) return util::Error{declared.error()};
  shell.declared_tray = std::move(*declared);
  for (const auto& service : kServices)
    if (auto status = service.setup(shell); !status) return status;
  return {};
}

struct ContextJob {
  StartupFault fault;
  std::optional<util::Result<context::AppContext>> result;
};

// Builds the application context on a thread with an 8 MiB stack and waits for it.
util::Result<context::AppContext> build_context_on_thread(StartupFault fault, int& thread_error) {
  ContextJob job{fault, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = fault == StartupFault::thread
               ? EAGAIN
               : pthread_create(
                     &thread, &attr,
                     [](void* data) -> void* {
                       auto* j = static_cast<ContextJob*>(data);
                       j->result = j->fault == StartupFault::context
                                       ? util::Result<context::AppContext>(util::Error{"injected fault"})
                                       : context::build_app_context(context::embedded_page_files());
                       return nullptr;
                     },
                     &job);
  pthread_attr_destroy(&attr);
  thread_error = rc;
  if (rc != 0) return util::Error{""};
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace

int run(int argc, char** argv) {
  // First, before this image starts a child of its own: after an update's restart, what the old image started
  // is ours to reap.
  util::reap_in_background(util::current_children());
  Shell shell;
  shell.fault = startup_fault(argc, argv);
  shell.test_page_dir = test_page_dir(argc, argv);
  shell.env.update_swap = test_swap_options(argc, argv);
  for (int i = 0; i < argc; ++i) shell.launch.args.emplace_back(argv[i]);
  std::error_code ec;
  shell.launch.cwd = std::filesystem::current_path(ec).string();

  auto deployment = config::load_deployment(config::deployment_path());
  if (!deployment) return fail("error while running " + std::string(kProduct) + ": " + deployment.error());
  config::install_deployment(std::move(*deployment));

  // The command handler, the setup hook and the window-event handler stand ready before the context exists.
  shell.command_ctx = {make_app_handle(shell), shell.state};
  shell.env.exit = [&shell](int status) { request_exit(shell, status); };

  int thread_error = 0;
  auto ctx = build_context_on_thread(shell.fault, thread_error);
  if (thread_error != 0)
    return fail("unable to create thread with 8MiB stack: " + util::os_error_text(thread_error));
  if (!ctx) return fail("failed to create the generated context: " + ctx.error());
  shell.ctx = std::move(*ctx);
  shell.env.ctx = &*shell.ctx;

  if (auto status = build_shell(shell, argc > 0 ? argv[0] : nullptr); !status)
    return fail("error while running " + std::string(kProduct) + ": " + status.error());

  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        on_ready(*static_cast<Shell*>(data));
        return G_SOURCE_REMOVE;
      },
      &shell, nullptr);
  gtk_main();
  end_process(shell.exit_status);
}

}  // namespace shell
