// The self-update as a user meets it: the program installed with `cmake --install`, a signed newer package
// on the demo file server, the banner, "Update & Restart", the relaunch into the new program, the refusals
// that leave the installed folder as it was, a kill in the middle of the swap, and failed checks.
//
// The installed folder carries the test-only twin of the executable beside the product one, so that the
// window can be driven; the package carries the twin built with the newer version. WebDriver cannot follow
// the exec of the relaunch, so what follows it is seen through the X server and /proc, and then through a
// fresh session of the updated program.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "page_helpers.h"
#include "support/login_server.h"
#include "support/small_file_system.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

constexpr const char* kTwinName = "korrin-tarvine-cloud-webdriver";
constexpr const char* kPackageName = "korrin-tarvine-cloud-" KTC_NEXT_VERSION "-linux-x86_64.tar.gz";

using Snapshot = std::map<std::string, std::string>;

// Every entry under `dir` with its kind, permissions and bytes: equal snapshots are byte-for-byte the same.
Snapshot snapshot(const fs::path& dir) {
  Snapshot out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const auto st = e.symlink_status();
    std::string entry = std::to_string(static_cast<int>(st.type())) + ":" +
                        std::to_string(static_cast<int>(st.permissions())) + ":";
    if (fs::is_symlink(st)) entry += fs::read_symlink(e.path()).string();
    else if (fs::is_regular_file(st)) entry += read_file(e.path());
    out[e.path().lexically_relative(dir).string()] = std::move(entry);
  }
  return out;
}

// The names of the entries that differ between two snapshots, empty when they are equal (the snapshots
// themselves hold whole executables, too big for a failure message).
std::string differences(const Snapshot& a, const Snapshot& b) {
  std::string out;
  for (const auto& [name, entry] : a) {
    auto other = b.find(name);
    if (other == b.end()) out += "only in the first: " + name + "\n";
    else if (other->second != entry) out += "differs: " + name + "\n";
  }
  for (const auto& [name, entry] : b) {
    if (!a.contains(name)) out += "only in the second: " + name + "\n";
  }
  return out;
}

// One test's installed program, update key and served update folder, on top of the page tests' world.
class UpdateWorld {
 public:
  explicit UpdateWorld(bool driver_on_terminal = false)
      : world_({.serve_updates = true, .driver_on_terminal = driver_on_terminal}) {}

  PageWorld& world() { return world_; }
  fs::path updates() const { return world_.updates_dir(); }
  fs::path keys() const { return world_.root() / "keys"; }
  fs::path program_dir() const { return world_.root() / "prefix/lib/korrin-tarvine-cloud"; }
  fs::path twin() const { return program_dir() / kTwinName; }

  ::testing::AssertionResult run(const std::vector<std::string>& argv, std::string* out = nullptr) {
    std::string text;
    int status = world_.run_x_tool(argv, &text);
    if (out) *out = text;
    if (status != 0) return ::testing::AssertionFailure() << argv[0] << " exited " << status << ": " << text;
    return ::testing::AssertionSuccess();
  }

  // Starts the world, installs the current build, signs the newer package with a fresh key and gives the
  // installation a deployment file naming the demo server and that key. With `small_disk`, the install
  // prefix is a tmpfs of its own (see `disk()`).
  ::testing::AssertionResult start(bool small_disk = false) {
    if (small_disk) {
      fs::create_directories(world_.root() / "prefix");
      // Room for the installation; `disk().resize` shrinks it once its content is known.
      if (std::string why = disk_.mount(world_.root() / "prefix", 2ull << 30); !why.empty()) {
        return ::testing::AssertionFailure() << why;
      }
    }
    if (auto r = world_.start(); !r) return r;
    if (auto r = run({"cmake", "--install", KTC_BUILD_DIR, "--prefix", (world_.root() / "prefix").string()}); !r) {
      return r;
    }
    fs::copy_file(KTC_PROGRAM_BINARY, twin(), fs::copy_options::overwrite_existing);
    if (auto r = make_package(keys()); !r) return r;
    std::string pubkey = read_file(keys() / "updater_pubkey.txt");
    while (!pubkey.empty() && std::isspace(static_cast<unsigned char>(pubkey.back()))) pubkey.pop_back();
    nlohmann::json deployment = {
        {"api_base", world_.api_base()},
        {"default_storage_credential", {{"user", "demo-dav"}, {"pass", "demo-dav-pass"}}},
        {"updater_pubkey", pubkey}};
    write_file(program_dir() / "deployment.json", deployment.dump());
    world_.use_program(twin());
    return ::testing::AssertionSuccess();
  }

  // The newer package signed with the key in `key_dir` as `version` (the manifest offers that version):
  // the installed folder's files with the twin replaced by the newer build, then changed by `edit`.
  ::testing::AssertionResult make_package(const fs::path& key_dir,
                                          const std::function<void(const fs::path&)>& edit = {},
                                          const std::string& version = KTC_NEXT_VERSION) {
    const fs::path stage = world_.root() / "stage";
    fs::remove_all(stage);
    fs::create_directories(stage);
    fs::copy(program_dir(), stage, fs::copy_options::recursive);
    fs::copy_file(KTC_NEXT_PROGRAM_BINARY, stage / kTwinName, fs::copy_options::overwrite_existing);
    if (edit) edit(stage);
    return run({KTC_SOURCE_DIR "/scripts/make-update-package.sh", version, updates().string(),
                world_.api_base(), "--key-dir", key_dir.string(), "--program-dir", stage.string()});
  }

  Snapshot snapshot_installed() { return snapshot(world_.root() / "prefix"); }

  nlohmann::json manifest() { return nlohmann::json::parse(read_file(updates() / "latest.json")); }
  void set_manifest(const nlohmann::json& m) { write_file(updates() / "latest.json", m.dump(2)); }
  // Sets one field of the manifest's entry for this platform.
  void set_package_field(const std::string& key, const std::string& value) {
    auto m = manifest();
    m["platforms"]["linux-x86_64"][key] = value;
    set_manifest(m);
  }

  // Signs `file` with the test's key and `comment` as the trusted comment (by default the package script's
  // for the newer version); the manifest's form of the signature (base64 of the .minisig file).
  ::testing::AssertionResult sign(const fs::path& file, std::string* signature,
                                  const std::string& comment = "korrin-tarvine-cloud " KTC_NEXT_VERSION
                                                               " linux-x86_64") {
    const fs::path sig = world_.root() / "package.minisig";
    fs::remove(sig);
    if (auto r = run({"minisign", "-S", "-s", (keys() / "key.sec").string(), "-m", file.string(), "-x",
                      sig.string(), "-t", comment});
        !r) {
      return r;
    }
    return run({"base64", "-w0", sig.string()}, signature);
  }

  // Launches the installed program and goes through sign-in and the first-run folder to the panel.
  ::testing::AssertionResult to_panel() {
    if (auto r = world_.launch(); !r) return r;
    if (auto r = sign_in_ready(world_); !r) return r;
    if (auto r = submit_sign_in(world_, "demo", "korrin-demo"); !r) return r;
    if (auto r = view_becomes(world_, "setup"); !r) return r;
    if (auto r = world_.driver().click("#confirm-folder-btn"); !r) return ::testing::AssertionFailure() << r.error();
    return view_becomes(world_, "panel");
  }

  // The page's own check: the offered version, null, or "error: <text>" when the call rejects.
  nlohmann::json check() {
    auto r = world_.driver().execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.korrin.updater.check().then(u => done(u ? u.version : null), e => done('error: ' + e));");
    return r.ok() ? *r : nlohmann::json("driver: " + r.error());
  }

  // Starts a new session of the program, which must open on the panel; the version it reports, or what
  // went wrong.
  nlohmann::json fresh_session_version() {
    if (auto r = world_.launch(); !r) return std::string("launch: ") + r.message();
    if (auto r = view_becomes(world_, "panel"); !r) return r.message();
    auto r = world_.driver().execute_async(
        "const done = arguments[arguments.length - 1];"
        "window.korrin.invoke('plugin:app|version', {}).then(done, e => done('error: ' + e));");
    return r.ok() ? *r : nlohmann::json("driver: " + r.error());
  }

  // Every text of the message boxes open now.
  std::string message_boxes() {
    std::string out;
    world_.run_x_tool({"/usr/bin/python3", KTC_SOURCE_DIR "/tests/e2e/page/dialog_text.py"}, &out);
    return out;
  }

  // Waits until no main window is shown.
  ::testing::AssertionResult window_gone() {
    pid_t seen = 0;
    return testing_support::wait_until(
        "no main window", [&] { return (seen = window_pid()) == 0; },
        [&] { return "a window of process " + std::to_string(seen); });
  }

  // The process id behind the visible main window, 0 when there is none.
  pid_t window_pid() {
    std::string ids;
    world_.run_x_tool({"xdotool", "search", "--onlyvisible", "--name", "^Korrin Tarvine Cloud$"}, &ids);
    std::istringstream lines(ids);
    for (std::string id; std::getline(lines, id);) {
      std::string pid;
      if (world_.run_x_tool({"xdotool", "getwindowpid", id}, &pid) == 0 && std::atoi(pid.c_str()) > 0) {
        return std::atoi(pid.c_str());
      }
    }
    return 0;
  }

  testing_support::SmallFileSystem& disk() { return disk_; }

 private:
  PageWorld world_;
  testing_support::SmallFileSystem disk_;  // unmounted before the world's folder goes
};

::testing::AssertionResult banner_offers(PageWorld& world, const std::string& text) {
  if (auto r = testing_support::wait_until(
          "the update banner", [&] { return shown(world, "update-banner"); },
          [&] { return page_state(world) + "\n" + logs_tail(world); }, testing_support::kUiHangBound, 200ms);
      !r) {
    return r;
  }
  if (text_of(world, "update-text") != text) return ::testing::AssertionFailure() << text_of(world, "update-text");
  return ::testing::AssertionSuccess();
}

TEST(UpdateFlow, InstalledProgramUpdatesRelaunchesAndOffersNothingMore) {
  UpdateWorld u;
  ASSERT_TRUE(u.start());
  PageWorld& world = u.world();
  ASSERT_TRUE(u.to_panel());
  ASSERT_TRUE(banner_offers(world, "Version 0.1.5 is available (you're on 0.1.4)."));
  const pid_t pid = u.window_pid();
  ASSERT_GT(pid, 0);
  const std::string running_before = read_file("/proc/" + std::to_string(pid) + "/exe");
  ASSERT_EQ(running_before, read_file(KTC_PROGRAM_BINARY));

  // The click starts the installation; its reply never comes back, as the process execs.
  (void)world.driver().execute("document.getElementById('btn-install-update').click();");

  // The same process now runs the newer executable from the installed folder, and shows a window again.
  const std::string next = read_file(KTC_NEXT_PROGRAM_BINARY);
  std::string seen_exe;
  pid_t seen_window = 0;
  ASSERT_TRUE(testing_support::wait_until(
      "the same process running the newer installed executable with its window",
      [&] {
        // The link names the executable's path; only an exec makes it the installed one again, as the
        // swap moves the old folder away.
        std::error_code ec;
        const fs::path exe = "/proc/" + std::to_string(pid) + "/exe";
        seen_exe = fs::read_symlink(exe, ec).string();
        seen_window = u.window_pid();
        return seen_exe == u.twin().string() && read_file(exe) == next && seen_window == pid;
      },
      [&] {
        return "the process runs " + seen_exe + ", the window belongs to " + std::to_string(seen_window) +
               "; message boxes: [" + u.message_boxes() + "]\n" + logs_tail(world);
      },
      180s, 500ms));
  EXPECT_FALSE(read_file(u.program_dir() / "deployment.json").empty());

  // A fresh session of the updated program reports the new version, opens on the panel, and is offered
  // neither the same version nor an older one.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(u.window_gone());
  world.end_program();
  ASSERT_EQ(u.fresh_session_version(), KTC_NEXT_VERSION);
  EXPECT_EQ(u.check(), nullptr);
  auto older = u.manifest();
  older["version"] = "0.1.3";
  u.set_manifest(older);
  EXPECT_EQ(u.check(), nullptr);
  EXPECT_FALSE(shown(world, "update-banner"));
}

bool ended(pid_t pid);

// A child process as /proc shows it.
struct ChildProcess {
  pid_t pid;
  char state;
  std::string command_line;  // arguments joined by blanks
};

std::vector<ChildProcess> children_of(pid_t parent) {
  std::vector<ChildProcess> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    if (std::atoi(stat.c_str() + close + 4) != parent) continue;
    std::string command_line = read_file(entry.path() / "cmdline");
    std::replace(command_line.begin(), command_line.end(), '\0', ' ');
    children.push_back({std::atoi(name.c_str()), stat[close + 2], command_line});
  }
  return children;
}

// "Update & Restart" pressed while a pass uploads a big file: the pass runs to its end before the process
// replaces its image, the relaunched program goes on syncing, and no process the old image started is left
// a zombie.
TEST(UpdateFlow, UpdateAndRestartDuringAPassLetsThePassEndAndSyncingGoOn) {
  // The tool takes a bandwidth limit from the environment, which the program passes on to it: the upload
  // lasts well past the installation.
  testing_support::EnvGuard slow_tool("RCLONE_BWLIMIT", "1M");
  UpdateWorld u;
  ASSERT_TRUE(u.start());
  PageWorld& world = u.world();
  ASSERT_TRUE(u.to_panel());
  ASSERT_TRUE(text_becomes(world, "status-text", "Synced", 180s)) << logs_tail(world);
  ASSERT_TRUE(banner_offers(world, "Version 0.1.5 is available (you're on 0.1.4)."));
  const pid_t pid = u.window_pid();
  ASSERT_GT(pid, 0);
  const fs::path local = world.home() / "Korrin Tarvine Cloud";
  const fs::path remote = world.storage() / "KORRIN-CLOUD-TEST";

  std::string big(40u << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 9);
  write_file(local / "big.bin", big);
  // The next pass has begun to send the file.
  pid_t tool = 0;
  ASSERT_TRUE(testing_support::wait_until(
      "a pass of the tool sending big.bin",
      [&] {
        for (const auto& child : children_of(pid)) {
          if (child.command_line.find(" bisync ") == std::string::npos) continue;
          std::istringstream io(read_file("/proc/" + std::to_string(child.pid) + "/io"));
          for (std::string key; io >> key;) {
            std::uint64_t value = 0;
            io >> value;
            if (key == "rchar:" && value > (2u << 20)) tool = child.pid;
          }
        }
        return tool > 0;
      },
      [&] { return logs_tail(world); }, 180s, 100ms));

  (void)world.driver().execute("document.getElementById('btn-install-update').click();");

  // The exec: the same process now runs the newer executable. When it is first seen, the pass must be over.
  const std::string next = read_file(KTC_NEXT_PROGRAM_BINARY);
  bool tool_ended_at_exec = false;
  ASSERT_TRUE(testing_support::wait_until(
      "the same process running the newer installed executable",
      [&] {
        const bool tool_ended = ended(tool);
        std::error_code ec;
        const fs::path exe = "/proc/" + std::to_string(pid) + "/exe";
        if (fs::read_symlink(exe, ec) != u.twin() || read_file(exe) != next) return false;
        tool_ended_at_exec = tool_ended;
        return true;
      },
      [&] { return "message boxes: [" + u.message_boxes() + "]\n" + logs_tail(world); }, 300s, 100ms));
  const auto relaunched = std::chrono::steady_clock::now();
  EXPECT_TRUE(tool_ended_at_exec) << "the program replaced its image while the pass was under way";
  EXPECT_TRUE(read_file(remote / "big.bin") == big) << "big.bin did not reach the server whole";

  // The relaunched program syncs on: a file made now reaches the server.
  write_file(local / "after-restart.txt", "made after the restart\n");
  EXPECT_TRUE(testing_support::wait_until(
      "after-restart.txt on the server",
      [&] { return read_file(remote / "after-restart.txt") == "made after the restart\n"; },
      [&] { return read_file(world.data_dir() / "sync.log"); }, 180s, 200ms));
  std::cout << "a file made after the relaunch reached the server after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - relaunched).count()
            << " ms\n";

  // The web engine's processes of the old image ended with it; the new image reaps them.
  std::vector<ChildProcess> zombies;
  EXPECT_TRUE(testing_support::wait_until(
      "no zombie child of the program",
      [&] {
        zombies.clear();
        for (const auto& child : children_of(pid)) {
          if (child.state == 'Z') zombies.push_back(child);
        }
        return zombies.empty();
      },
      [&] {
        std::string seen;
        for (const auto& z : zombies) seen += std::to_string(z.pid) + " ";
        return "zombies: " + seen;
      }));

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(u.window_gone());
  world.end_program();
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void flip_middle_byte(const fs::path& file) {
  std::string bytes = read_file(file);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
  write_file(file, bytes);
}

// Bytes the process has written so far, by its own count (files, pipes and sockets alike).
std::uint64_t bytes_written_by(pid_t pid) {
  std::istringstream io(read_file("/proc/" + std::to_string(pid) + "/io"));
  for (std::string key; io >> key;) {
    std::uint64_t value = 0;
    io >> value;
    if (key == "wchar:") return value;
  }
  return 0;
}

// One refused installation: how long it took the program, what it wrote meanwhile, the message boxes.
struct Refused {
  std::chrono::milliseconds time{};
  std::uint64_t bytes_written = 0;
  std::string boxes;
};

struct Refusal {
  const char* name;
  std::function<::testing::AssertionResult()> prepare;
  const char* reason;
  /// Further checks of the refusal, where they matter.
  std::function<void(const Refused&)> also = {};
};

// Each bad update, offered as 0.1.5 and installed from the banner: "Update failed: …" in a message box, the
// installed folder exactly as it was, and nothing left beside it; then the installed program still starts.
void expect_refusals(UpdateWorld& u, const std::vector<Refusal>& cases) {
  PageWorld& world = u.world();
  ASSERT_TRUE(u.to_panel());
  ASSERT_TRUE(banner_offers(world, "Version 0.1.5 is available (you're on 0.1.4)."));
  const auto installed = u.snapshot_installed();
  const fs::path lib = u.program_dir().parent_path();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.prepare());
    // The program installs the offer of its last check, so the page checks again for the new one.
    ASSERT_EQ(u.check(), KTC_NEXT_VERSION);
    const int failures_before = count_of(u.message_boxes(), "Update failed: ");
    const pid_t pid = u.window_pid();
    ASSERT_GT(pid, 0);
    const std::uint64_t written_before = bytes_written_by(pid);
    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(world.driver().click("#btn-install-update"));
    std::string boxes;
    EXPECT_TRUE(testing_support::wait_until(
        "one more \"Update failed: \" message box",
        [&] {
          boxes = u.message_boxes();
          return count_of(boxes, "Update failed: ") > failures_before;
        },
        [&] { return "message boxes: [" + boxes + "]; " + page_state(world); }, 180s, 250ms));
    const Refused refused{
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked),
        bytes_written_by(pid) - written_before, boxes};
    EXPECT_NE(boxes.find(std::string("Update failed: ") + c.reason), std::string::npos) << boxes;
    EXPECT_TRUE(text_becomes(world, "btn-install-update", "Update & Restart"));
    EXPECT_EQ(differences(u.snapshot_installed(), installed), "");
    EXPECT_FALSE(fs::exists(lib / "escaped.txt"));
    EXPECT_FALSE(fs::exists(lib / ".korrin-tarvine-cloud.new"));
    if (c.also) c.also(refused);
  }
  world.end_program();
  EXPECT_EQ(u.fresh_session_version(), "0.1.4");
}

TEST(UpdateFlow, RefusedPackagesLeaveTheInstalledFolderUnchanged) {
  UpdateWorld u;
  ASSERT_TRUE(u.start());
  PageWorld& world = u.world();
  const fs::path package = u.updates() / kPackageName;
  testing_support::LoginServer cut_server;
  expect_refusals(u, {
      {"signed with another key", [&] { return u.make_package(world.root() / "other-keys"); },
       "the update was signed with another key than the updater's public key"},
      {"tampered package",
       [&] {
         auto made = u.make_package(u.keys());
         if (made) flip_middle_byte(package);
         return made;
       },
       "the update package does not match its signature"},
      {"package shortened on the server",
       [&] {
         auto made = u.make_package(u.keys());
         if (made) fs::resize_file(package, fs::file_size(package) / 2);
         return made;
       },
       "the update package does not match its signature"},
      // The package's address answers with the whole length announced, sends half and closes.
      {"download cut mid-transfer",
       [&] {
         auto made = u.make_package(u.keys());
         if (!made) return made;
         const std::string bytes = read_file(package);
         cut_server.set_reply({.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: " +
                                      std::to_string(bytes.size()) + "\r\nConnection: close\r\n\r\n" +
                                      bytes.substr(0, bytes.size() / 2)});
         u.set_package_field("url", cut_server.base_url() + "/" + kPackageName);
         return made;
       },
       "the download of the update was cut short"},
  });
}

TEST(UpdateFlow, RefusedSignaturesManifestsAndEntriesLeaveTheInstalledFolderUnchanged) {
  UpdateWorld u;
  ASSERT_TRUE(u.start());
  const fs::path package = u.updates() / kPackageName;
  expect_refusals(u, {
      {"signature that is not minisign",
       [&] {
         auto made = u.make_package(u.keys());
         u.set_package_field("signature", "bm90IGEgbWluaXNpZ24gc2lnbmF0dXJlCg==");
         return made;
       },
       "the update's signature is not a minisign signature"},
      {"manifest without this platform",
       [&] {
         auto made = u.make_package(u.keys());
         auto m = u.manifest();
         m["platforms"] = {{"windows-x86_64", m["platforms"]["linux-x86_64"]}};
         u.set_manifest(m);
         return made;
       },
       "the update manifest offers no package for linux-x86_64"},
      {"entry that climbs out",
       [&] {
         auto made = u.make_package(u.keys());
         if (!made) return made;
         made = u.run({"python3", "-c",
                       "import io, sys, tarfile\n"
                       "with tarfile.open(sys.argv[1], 'w:gz') as t:\n"
                       "    data = b'escaped\\n'\n"
                       "    info = tarfile.TarInfo('../escaped.txt'); info.size = len(data)\n"
                       "    t.addfile(info, io.BytesIO(data))\n",
                       package.string()});
         if (!made) return made;
         std::string signature;
         made = u.sign(package, &signature);
         u.set_package_field("signature", signature);
         return made;
       },
       "the update package holds an entry outside its folder: ../escaped.txt"},
  });
}

// Packages signed by the trusted key whose program could not start here, could not sync, or is not this
// program of the offered version (each of the last three starts on this machine).
TEST(UpdateFlow, RefusedProgramsLeaveTheInstalledFolderUnchanged) {
  UpdateWorld u;
  ASSERT_TRUE(u.start());
  auto garbage = [](const fs::path& stage) {
    write_file(stage / kTwinName, "\x7f" + std::string(4096, 'G'));
    fs::permissions(stage / kTwinName, fs::perms(0755));
  };
  auto for_arm = [](const fs::path& stage) {
    std::string program = read_file(stage / kTwinName);
    program[18] = static_cast<char>(183);  // e_machine: AArch64
    program[19] = 0;
    write_file(stage / kTwinName, program);
  };
  auto without_rclone = [](const fs::path& stage) { fs::remove(stage / "rclone"); };
  auto script_rclone = [](const fs::path& stage) {
    write_file(stage / "rclone", "#!/bin/sh\necho 'rclone v1.60.1'\n");
    fs::permissions(stage / "rclone", fs::perms(0755));
  };
  auto program_is = [](const fs::path& file) {
    return [file](const fs::path& stage) {
      fs::copy_file(file, stage / kTwinName, fs::copy_options::overwrite_existing);
      fs::permissions(stage / kTwinName, fs::perms(0755));
    };
  };
  expect_refusals(u, {
      {"garbage program", [&] { return u.make_package(u.keys(), garbage); },
       "the update's program korrin-tarvine-cloud-webdriver is not an ELF program"},
      {"program for another machine", [&] { return u.make_package(u.keys(), for_arm); },
       "the update's program korrin-tarvine-cloud-webdriver is built for another machine (ELF machine 183"},
      {"no rclone", [&] { return u.make_package(u.keys(), without_rclone); },
       "the update package holds no sync tool rclone"},
      {"rclone a script that answers like it", [&] { return u.make_package(u.keys(), script_rclone); },
       "the update's sync tool rclone is not an ELF program"},
      {"a shared library", [&] { return u.make_package(u.keys(), program_is("/lib/x86_64-linux-gnu/libz.so.1")); },
       "the update's program korrin-tarvine-cloud-webdriver is a shared library, not a program"},
      {"another program", [&] { return u.make_package(u.keys(), program_is("/bin/false")); },
       "the update's program korrin-tarvine-cloud-webdriver is another program, not Korrin Tarvine Cloud"},
      {"this program of the running version", [&] { return u.make_package(u.keys(), program_is(KTC_PROGRAM_BINARY)); },
       "the update's program korrin-tarvine-cloud-webdriver is version 0.1.4, not the offered " KTC_NEXT_VERSION},
  });
}

// Packages signed by the trusted key as another release than the one offered, and a package built to fill
// the disk.
TEST(UpdateFlow, RefusedVersionsAndBombsLeaveTheInstalledFolderUnchanged) {
  UpdateWorld u;
  ASSERT_TRUE(u.start());
  const fs::path package = u.updates() / kPackageName;
  auto resigned = [&](const std::string& comment) {
    auto made = u.make_package(u.keys());
    std::string signature;
    if (made) made = u.sign(package, &signature, comment);
    u.set_package_field("signature", signature);
    return made;
  };
  expect_refusals(u, {
      // An older signed release offered under a newer version: the manifest is not signed, the package is.
      {"signed as 0.1.3, offered as 0.1.5",
       [&] {
         auto made = u.make_package(u.keys(), {}, "0.1.3");
         auto m = u.manifest();
         m["version"] = KTC_NEXT_VERSION;
         u.set_manifest(m);
         return made;
       },
       "the package is version 0.1.3; the update offers 0.1.5"},
      {"trusted comment without a version", [&] { return resigned("test package"); },
       "the update's signature names no version (trusted comment: \"test package\")"},
      {"4 GiB of zeros in 4 MiB of gzip",
       [&] {
         auto made = u.make_package(u.keys());
         if (made) made = u.run({"python3", KTC_SOURCE_DIR "/tests/e2e/updater/gzip_bomb.py", package.string(),
                                 "./" + std::string(kTwinName), "4"});
         std::string signature;
         if (made) made = u.sign(package, &signature);
         u.set_package_field("signature", signature);
         return made;
       },
       "the update package unpacks to more than 1024 MiB",
       [](const Refused& refused) {
         // What it wrote shows the bomb was refused early; how long that took is printed, not asserted.
         EXPECT_LT(refused.bytes_written, 1ull << 30);
         std::cout << "bomb refused after " << refused.time.count() << " ms (polled every 250 ms); the program wrote "
                   << refused.bytes_written << " bytes meanwhile\n";
       }},
  });
}

// The install folder's disk fills up while the package is unpacked: the sizes the package announces fit in
// the free space, but each of its many small files takes a whole page of the small tmpfs. A tmpfs and not a
// file-size limit (RLIMIT_FSIZE): a full disk fails a write with "No space left on device", where a size
// limit raises SIGXFSZ, which ends the program, and fails with "File too large" only where that signal is
// ignored, which the program does not do.
TEST(UpdateFlow, ADiskFullWhileUnpackingFailsTheUpdate) {
  UpdateWorld u;
  ASSERT_TRUE(u.start(/*small_disk=*/true));
  std::uint64_t staged_bytes = 0;
  auto with_filler = [&](const fs::path& stage) {
    for (const auto& e : fs::recursive_directory_iterator(stage)) {
      if (e.is_regular_file()) staged_bytes += e.file_size();
    }
    fs::create_directory(stage / "filler");
    for (int i = 0; i < 2000; ++i) write_file(stage / "filler" / ("f" + std::to_string(i)), "x");
  };
  ASSERT_TRUE(u.make_package(u.keys(), with_filler));
  // Room for the whole package by its sizes with 4 MiB to spare; its 2000 filler files need 8 MiB.
  ASSERT_EQ(u.disk().resize(u.disk().used_bytes() + staged_bytes + (4u << 20)), "");
  expect_refusals(u, {
      {"disk full", [] { return ::testing::AssertionSuccess(); }, "cannot write ./",
       [](const Refused& refused) {
         EXPECT_NE(refused.boxes.find(" of the update: No space left on device (os error 28)"), std::string::npos)
             << refused.boxes;
       }},
  });
}

// True once the process has ended (gone, or a zombie its parent has not reaped yet).
bool ended(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

// A kill of the program at any moment of the folder swap leaves the old program or the new one whole: the
// launcher starts it (first putting the old one back where the swap was done by two renames and stopped
// between them), and the program started from the installed folder reports its version.
TEST(UpdateFlow, KillDuringTheSwapLeavesTheOldOrTheNewProgram) {
  UpdateWorld u;
  ASSERT_TRUE(u.start());
  PageWorld& world = u.world();
  // Signs in once; later sessions open on the panel.
  ASSERT_TRUE(u.to_panel());
  world.end_program();

  const fs::path lib = u.program_dir().parent_path();
  const fs::path staged = lib / ".korrin-tarvine-cloud.new";
  const fs::path retired = lib / ".korrin-tarvine-cloud.old";
  const fs::path pristine = world.root() / "pristine";
  fs::copy(u.program_dir(), pristine, fs::copy_options::recursive);
  const auto old_program = snapshot(pristine);
  // The package leaves the deployment file out; the installation's own is carried over into the new folder.
  auto new_program = snapshot(world.root() / "stage");
  new_program["deployment.json"] = old_program.at("deployment.json");
  ASSERT_NE(differences(old_program, new_program), "");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Where the program stands right after the kill: the side folder and what it holds.
    fs::path side_folder;
    bool side_holds_new;
    bool new_installed;
  };
  const Case cases[] = {
      {"unpacked, not swapped yet", {"--ktc-kill-update-at=staged"}, staged, true, false},
      {"exchanged, old not removed yet", {"--ktc-kill-update-at=swapped"}, staged, false, true},
      {"old moved aside, new not moved in", {"--ktc-kill-update-at=between-renames"}, retired, false, false},
      {"moved in by renames, old not removed yet", {"--ktc-swap-by-renames", "--ktc-kill-update-at=swapped"}, retired,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& p : {u.program_dir(), staged, retired}) fs::remove_all(p);
    fs::copy(pristine, u.program_dir(), fs::copy_options::recursive);

    ASSERT_TRUE(world.launch(c.args));
    ASSERT_TRUE(view_becomes(world, "panel"));
    ASSERT_TRUE(banner_offers(world, "Version 0.1.5 is available (you're on 0.1.4)."));
    const pid_t pid = u.window_pid();
    ASSERT_GT(pid, 0);
    (void)world.driver().execute("document.getElementById('btn-install-update').click();");
    ASSERT_TRUE(testing_support::wait_until("the program killed at that moment", [&] { return ended(pid); },
                                            [&] { return "message boxes: [" + u.message_boxes() + "]\n" + logs_tail(world); },
                                            180s, 200ms));
    world.end_program();

    // Killed at that very moment: the side folder holds the other program.
    ASSERT_TRUE(fs::is_directory(c.side_folder));
    EXPECT_EQ(differences(snapshot(c.side_folder), c.side_holds_new ? new_program : old_program), "");
    const auto& expected = c.new_installed ? new_program : old_program;
    if (fs::exists(u.program_dir())) EXPECT_EQ(differences(snapshot(u.program_dir()), expected), "");
    else EXPECT_EQ(c.side_folder, retired);

    // The launcher starts a program from the installed folder, which then holds it whole.
    Spawned launcher;
    ASSERT_TRUE(world.spawn(launcher, {(lib.parent_path() / "bin/korrin-tarvine-cloud").string()}, "launcher.log"));
    const fs::path product = u.program_dir() / "korrin-tarvine-cloud";
    std::error_code ec;
    EXPECT_TRUE(testing_support::wait_until(
        "a window of the program started from the installed folder",
        [&] {
          const pid_t shown = u.window_pid();
          return shown > 0 && fs::read_symlink("/proc/" + std::to_string(shown) + "/exe", ec) == product;
        },
        [&] { return "the launcher said: " + read_file(world.root() / "logs/launcher.log"); },
        testing_support::kUiHangBound, 300ms));
    EXPECT_EQ(differences(snapshot(u.program_dir()), expected), "");
    launcher.stop();
    ASSERT_TRUE(u.window_gone());

    // And the program there is the old one or the new one by its own account.
    EXPECT_EQ(u.fresh_session_version(), c.new_installed ? KTC_NEXT_VERSION : "0.1.4");
    world.end_program();
  }
}

// The longest version a manifest may offer (256 bytes, one unbroken word) is drawn inside the banner, and the
// banner inside the window.
TEST(UpdateFlow, TheLongestOfferedVersionStaysInsideTheWindow) {
  UpdateWorld u;
  ASSERT_TRUE(u.start());
  PageWorld& world = u.world();
  const std::string version = "9.0.0-" + std::string(250, 'x');
  auto m = u.manifest();
  m["version"] = version;
  u.set_manifest(m);
  ASSERT_TRUE(u.to_panel());
  ASSERT_TRUE(banner_offers(world, "Version " + version + " is available (you're on 0.1.4)."));
  EXPECT_EQ(js(world,
               "const text = document.getElementById('update-text');"
               "const banner = document.getElementById('update-banner').getBoundingClientRect();"
               "return [text.scrollWidth <= text.clientWidth, banner.left >= 0,"
               "        banner.right <= document.documentElement.clientWidth];"),
            nlohmann::json::array({true, true, true}));
}

// A check that fails is only logged by the page: "checkForUpdate failed:" and the reason on its console,
// which is the program's standard output (here the driver's log), and no banner is drawn.
TEST(UpdateFlow, FailedChecksAreLoggedAndShowNoBanner) {
  UpdateWorld u(/*driver_on_terminal=*/true);
  ASSERT_TRUE(u.start());
  PageWorld& world = u.world();
  const fs::path latest = u.updates() / "latest.json";
  const fs::path console = world.root() / "logs/driver.log";
  const std::string logged = "checkForUpdate failed:";
  write_file(latest, "<html>busy</html>");
  ASSERT_TRUE(u.to_panel());
  // The page's own check at start.
  EXPECT_TRUE(testing_support::wait_until("the page's own check logged", [&] { return count_of(read_file(console), logged) >= 1; },
                                          [&] { return read_file(console); }));

  struct Case {
    const char* name;
    std::function<void()> serve;
    const char* error;
  };
  const std::string version_one_two = R"({"version": "1.2", "platforms": {}})";
  // A valid semantic version, far newer, but longer than any release's.
  const std::string version_300_bytes = R"({"version": "9.0.0-)" + std::string(294, 'x') + R"(", "platforms": {}})";
  const Case cases[] = {
      {"garbage", [&] { write_file(latest, "<html>busy</html>"); }, "the update manifest is invalid"},
      {"version that is not semantic", [&] { write_file(latest, version_one_two); }, "the update manifest is invalid"},
      {"version of 300 bytes", [&] { write_file(latest, version_300_bytes); },
       "the update manifest is invalid: \"version\" is longer than 256 bytes"},
      {"manifest missing", [&] { fs::remove(latest); }, "the update address answered 404"},
      {"server down", [&] { world.stop_server(); }, "error sending request for url (http://127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.serve();
    const int before = count_of(read_file(console), logged);
    // The page's own check, as its timer runs it.
    auto ran = world.driver().execute_async(
        "const done = arguments[arguments.length - 1]; checkForUpdate().then(() => done(true));");
    ASSERT_TRUE(ran.ok()) << ran.error();
    std::string text;
    EXPECT_TRUE(testing_support::wait_until(
        "one more \"" + logged + "\" line",
        [&] {
          text = read_file(console);
          return count_of(text, logged) > before;
        },
        [&] { return text; }));
    const auto at = text.rfind(logged);
    const std::string line = at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(line.find(c.error), std::string::npos) << line;
    EXPECT_FALSE(shown(world, "update-banner"));
  }
}

}  // namespace
}  // namespace e2e
