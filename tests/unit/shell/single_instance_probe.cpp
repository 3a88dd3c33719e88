// A launch as the single-instance service sees it: acquires in the folder given, says what it became, and
// then waits for a handover ("wait") or for ever ("hold"), replaces itself by exec and acquires again ("exec"), or ends ("once").

#include <unistd.h>

#include <condition_variable>
#include <iostream>
#include <mutex>

#include "shell/single_instance/single_instance.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[2];
  std::mutex m;
  std::condition_variable cv;
  bool got = false;
  auto acquired = shell::SingleInstance::acquire(argv[1], {{"probe", mode}, "/probe-cwd"}, [&](shell::Handover h) {
    std::cout << "handover:" << (h.args.size() > 1 ? h.args[1] : "") << ":" << h.cwd << std::endl;
    std::lock_guard lock(m);
    got = true;
    cv.notify_all();
  });
  if (!acquired) {
    std::cout << "error:" << acquired.error() << std::endl;
    return 1;
  }
  std::cout << (*acquired ? "primary" : "handed-over") << std::endl;
  if (*acquired && mode == "exec") {
    execl("/proc/self/exe", argv[0], argv[1], "after-exec", static_cast<char*>(nullptr));
    return 3;
  }
  if (*acquired && mode == "hold") pause();
  if (*acquired && mode == "wait") {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return got; });
  }
  return 0;
}
