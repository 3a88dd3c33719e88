// Preloaded into the program by a tray test: the indicator library's own request for the session bus is
// answered a few seconds late, so that the library hears of the status-bar watcher first. That is the order a
// loaded machine can produce by chance; here it is produced every time. Every other caller is left alone.

#include <dlfcn.h>

#include <gio/gio.h>

#include <cstring>

namespace {

constexpr guint kDelaySeconds = 3;

struct HeldRequest {
  GBusType bus_type;
  GCancellable* cancellable;
  GAsyncReadyCallback callback;
  gpointer user_data;
};

using BusGet = void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);

BusGet real_bus_get() { return reinterpret_cast<BusGet>(dlsym(RTLD_NEXT, "g_bus_get")); }

bool from_the_indicator_library(const void* caller) {
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fname && std::strstr(info.dli_fname, "libayatana-appindicator");
}

}  // namespace

extern "C" void g_bus_get(GBusType bus_type, GCancellable* cancellable, GAsyncReadyCallback callback,
                          gpointer user_data) {
  if (!from_the_indicator_library(__builtin_return_address(0))) {
    real_bus_get()(bus_type, cancellable, callback, user_data);
    return;
  }
  auto* held = new HeldRequest{bus_type, cancellable, callback, user_data};
  g_timeout_add_seconds(kDelaySeconds, [](gpointer data) -> gboolean {
    auto* request = static_cast<HeldRequest*>(data);
    real_bus_get()(request->bus_type, request->cancellable, request->callback, request->user_data);
    delete request;
    return G_SOURCE_REMOVE;
  }, held);
}
