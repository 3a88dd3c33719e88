#include "shell/main_thread.h"

#include <glib.h>

#include <cstdio>
#include <utility>

#include "util/worker_pool.h"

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

void run_detached(std::function<void()> task) {
  // On the pool the page's commands run on: an idle worker, or a new one when all are busy.
  util::Status started = util::shared_worker_pool().post(std::move(task));
  if (!started) std::fprintf(stderr, "couldn't start a task: %s\n", started.error().c_str());
}

}  // namespace shell
