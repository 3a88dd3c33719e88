// A launch as the single-instance service sees it: acquires in the folder given, says what it became, and
// then waits for a handover ("wait") or for ever ("hold"), replaces itself by exec and acquires again ("exec"), or ends ("once").

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "shell/single_instance/single_instance.h"

// The listener thread and the main thread both report: each line goes out in one write, so two lines never
// interleave.
void say(const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(1, text.data(), text.size());
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[2];
  std::mutex m;
  std::condition_variable cv;
  bool got = false;
  auto acquired = shell::SingleInstance::acquire(argv[1], {{"probe", mode}, "/probe-cwd"}, [&](shell::Handover h) {
    say("handover:" + (h.args.size() > 1 ? h.args[1] : std::string()) + ":" + h.cwd);
    std::lock_guard lock(m);
    got = true;
    cv.notify_all();
  });
  if (!acquired) {
    say("error:" + acquired.error());
    return 1;
  }
  say(*acquired ? "primary" : "handed-over");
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
