#include "shell/main_thread.h"

#include <glib.h>

#include <thread>
#include <utility>

namespace shell {

void post_to_main(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void run_detached(std::function<void()> task) { std::thread(std::move(task)).detach(); }

}  // namespace shell
