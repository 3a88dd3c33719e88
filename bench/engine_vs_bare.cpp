// Times one sync pass run by the engine against the same rclone bisync command line run bare, on the same
// trees against one loopback WebDAV server, and prints the medians and their ratio.
//
// Each run gets a fresh copy of the source tree, its own remote sub-folder and its own bisync work folder
// (XDG_CACHE_HOME), and times two passes: the first sync (--resync) and, after changing some local files,
// one ordinary pass. Engine and bare runs alternate, their order flipping every repetition, so that a drift
// of the machine (page cache, server warm-up) is spread over both sides.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "config/deployment.h"
#include "config/settings.h"
#include "rclone_manager/pass.h"
#include "rclone_manager/remote_config.h"
#include "support/temp_dir.h"
#include "support/webdav_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using rclone_manager::ToolSupport;

struct Options {
  int files = 2000;
  int changed = 100;
  int reps = 5;
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto number = [&](int& into) {
      if (i + 1 >= argc) return false;
      into = std::atoi(argv[++i]);
      return into > 0;
    };
    bool ok = false;
    if (arg == "--files") ok = number(o.files);
    else if (arg == "--changed") ok = number(o.changed);
    else if (arg == "--reps") ok = number(o.reps);
    if (!ok) return std::nullopt;
  }
  if (o.changed > o.files) return std::nullopt;
  return o;
}

std::string file_name(int i) {
  // 50 files a folder: the tree has folders to walk, as a real one does.
  return "d" + std::to_string(i / 50) + "/f" + std::to_string(i) + ".txt";
}

std::string content(int i, bool changed) {
  std::string text = (changed ? "changed " : "file ") + std::to_string(i) + "\n";
  text.resize(changed ? 1500 : 1024, changed ? 'y' : 'x');
  return text;
}

// The files the change pass rewrites: spread evenly over the tree.
std::vector<int> changed_files(const Options& o) {
  std::vector<int> picks;
  for (int k = 0; k < o.changed; ++k) picks.push_back(k * (o.files / o.changed));
  return picks;
}


// Runs the command as a shell user would, its output thrown away; the exit code, or -1.
int run_bare(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int err = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

size_t count_files(const fs::path& dir) {
  size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}


// CPU time of this process alone: the engine's own share of a pass (reading, splitting and summarising the
// tool's lines, writing sync.log), apart from the tool's.
double own_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

size_t sync_log_lines() {
  const std::string log = testing_support::read_file(config::app_data_dir() / "sync.log");
  return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
}

struct Timings {
  std::vector<double> first, change;
  // Engine runs only.
  std::vector<double> first_cpu, change_cpu;
  std::vector<double> first_lines, change_lines;
};

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << "usage: " << argv[0] << " [--files N] [--changed N] [--reps N]\n";
    return 2;
  }
  const Options& o = *options;

  testing_support::ScopedHome home;
  testing_support::TempDir work;
  testing_support::WebDavServer server(work / "server", "bench", "bench-secret");
  if (auto started = server.start(); !started) {
    std::cerr << started.message() << "\n";
    return 1;
  }
  auto deployment = config::deployment();
  deployment.api_base = server.base_url();
  config::install_deployment(deployment);
  if (auto s = rclone_manager::configure_remote(rclone_manager::WEBDAV_URL(), "bench", "bench-secret"); !s) {
    std::cerr << "configure_remote: " << s.error() << "\n";
    return 1;
  }

  // The loop asks the tool what it supports once per task, not per pass; timed apart below.
  std::vector<double> probe_times;
  std::optional<ToolSupport> tool;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    tool = rclone_manager::probe_tool();
    probe_times.push_back(seconds_since(start));
  }
  if (!tool) {
    std::cerr << "rclone cannot be run\n";
    return 1;
  }

  const fs::path source = work / "source";
  for (int i = 0; i < o.files; ++i) testing_support::write_file(source / file_name(i), content(i, false));
  const auto picks = changed_files(o);

  Timings engine_times, bare_times;
  bool failed = false;
  // One run: the first sync and one change pass, each timed, by the engine or bare.
  auto run = [&](const std::string& id, bool by_engine, Timings& into) {
    const fs::path dir = work / "runs" / id;
    const fs::path local = dir / "local";
    const std::string subpath = "bench/" + id;
    fs::create_directories(dir);
    fs::copy(source, local, fs::copy_options::recursive);
    fs::create_directories(server.root() / subpath);
    testing_support::EnvGuard cache("XDG_CACHE_HOME", (dir / "cache").string());

    auto pass = [&](bool resync) {
      const size_t lines_before = by_engine ? sync_log_lines() : 0;
      const double cpu_before = own_cpu_seconds();
      const auto start = Clock::now();
      bool ok = false;
      std::string error;
      if (by_engine) {
        auto result = rclone_manager::run_one_pass(local.string(), subpath, resync, *tool);
        ok = result.ok();
        error = result.error();
      } else {
        const int code = run_bare(rclone_manager::bisync_argv(local.string(), subpath, resync, *tool));
        ok = code == 0;
        error = "exit code " + std::to_string(code);
      }
      const double t = seconds_since(start);
      if (by_engine) {
        (resync ? into.first_cpu : into.change_cpu).push_back(own_cpu_seconds() - cpu_before);
        (resync ? into.first_lines : into.change_lines).push_back(static_cast<double>(sync_log_lines() - lines_before));
      }
      if (!ok) {
        std::cerr << id << (resync ? " first sync" : " change pass") << " failed: " << error << "\n";
        failed = true;
      }
      return t;
    };

    const double first = pass(true);
    if (count_files(server.root() / subpath) != static_cast<size_t>(o.files)) {
      std::cerr << id << ": the server does not hold all " << o.files << " files after the first sync\n";
      failed = true;
    }
    for (int i : picks) testing_support::write_file(local / file_name(i), content(i, true));
    const double change = pass(false);
    for (int i : picks) {
      if (testing_support::read_file(server.root() / subpath / file_name(i)) != content(i, true)) {
        std::cerr << id << ": " << file_name(i) << " did not reach the server\n";
        failed = true;
        break;
      }
    }
    into.first.push_back(first);
    into.change.push_back(change);
    std::cerr << id << ": first " << first << " s, change " << change << " s\n";
    // A run's trees are not needed again; dropping them keeps the page cache for the next one.
    fs::remove_all(dir);
    fs::remove_all(server.root() / subpath);
  };

  for (int rep = 0; rep < o.reps && !failed; ++rep) {
    const bool engine_first = rep % 2 == 0;
    for (int side = 0; side < 2 && !failed; ++side) {
      const bool by_engine = (side == 0) == engine_first;
      run("r" + std::to_string(rep) + (by_engine ? "-engine" : "-bare"), by_engine, by_engine ? engine_times : bare_times);
    }
  }
  if (failed) return 1;

  auto row = [](const std::string& name, const std::vector<double>& engine, const std::vector<double>& bare) {
    const double e = median(engine), b = median(bare);
    std::printf("%-34s %10.3f %10.3f %8.3f %s\n", name.c_str(), e, b, e / b, e / b <= 1.05 ? "" : "  (> 1.05)");
  };
  std::printf("\nrclone bisync, %d files, %d repetitions, medians in seconds\n", o.files, o.reps);
  std::printf("%-34s %10s %10s %8s\n", "pass", "engine", "bare", "ratio");
  row("first sync (" + std::to_string(o.files) + " files, --resync)", engine_times.first, bare_times.first);
  row(std::to_string(o.changed) + "-changed-file pass", engine_times.change, bare_times.change);
  std::printf("engine's own CPU per pass (median): first sync %.3f s for %.0f output lines, change pass %.3f s for %.0f lines\n",
              median(engine_times.first_cpu), median(engine_times.first_lines), median(engine_times.change_cpu),
              median(engine_times.change_lines));
  std::printf("bisync --help probe, once per task (not in the engine figures): %.3f s\n", median(probe_times));
  return 0;
}
