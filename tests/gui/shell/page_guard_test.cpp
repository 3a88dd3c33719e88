// What a hostile frame, link, script or drop can do to the program through its window: nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "gui/shell/running_program.h"
#include "gui/support/webdriver.h"
#include "support/login_server.h"

namespace gui_testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The calls a frame tries, through every door it might find: the handler itself, and the relay's event on
// its own window. Each frame reports that its script ran. STOLEN: the folder a frame tries to sync.
constexpr const char* kAttack = R"js(
  const calls = [{id: 9001, cmd: "plugin:autostart|enable", args: {}},
                 {id: 9002, cmd: "choose_sync_folder", args: {path: STOLEN}},
                 {id: 9003, cmd: "plugin:opener|open_url", args: {url: "https://attacker.example/"}}];
  for (const call of calls) {
    const text = JSON.stringify(call);
    try { window.webkit.messageHandlers.korrin.postMessage(text); } catch (e) {}
    try { window.dispatchEvent(new CustomEvent("korrin-bridge-call", {detail: text})); } catch (e) {}
  }
  try { parent.postMessage("ran:" + KIND, "*"); } catch (e) {}
)js";

// The number of times `needle` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& needle) {
  // Counts non-overlapping matches: each search resumes just past the last match, so "aa" occurs
  // twice in "aaaa", not three times.
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Each test gets a fresh session, a driver on the program's page, and a recorder standing in for
// the desktop's handlers of the listed schemes and file types; whatever the program hands to the
// desktop lands in the recorder's file, one line per target.
class PageGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session.start());
    // Web links, the foo: scheme, folders, shell scripts and plain text are all recorded, so a
    // handoff of any of them is seen rather than acted on.
    opened = register_open_recorder(session, {"x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/foo",
                                              "inode/directory", "application/x-shellscript", "text/plain"});
    driver = std::make_unique<WebDriver>(session);
    ASSERT_TRUE(driver->ok());
  }
  json invoke(const std::string& cmd, const json& args = json::object()) {
    return driver->await("window.korrin.invoke(" + json(cmd).dump() + ", " + args.dump() + ")");
  }
  // A missing file reads as empty, so an empty log means nothing was handed to the desktop whether
  // or not the recorder ever wrote.
  std::string opened_log() {
    std::ifstream in(opened);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // An exact match on the program's index page: any navigation away, even within its own scheme,
  // fails it.
  bool on_own_page() { return driver->execute("return location.href;") == "korrin://localhost/index.html"; }
  fs::path autostart_dir() const { return session.home() / "config" / "autostart"; }

  GuiSession session;
  fs::path opened;
  std::unique_ptr<WebDriver> driver;
};

TEST_F(PageGuardTest, NoFrameOfAnyKindReachesTheBridge) {
  const fs::path stolen = session.home() / "stolen";
  // kAttack uses STOLEN without defining it, so the definition is prepended; the pages built from
  // it add KIND the same way.
  const std::string attack = "const STOLEN = " + json(stolen.string()).dump() + ";" + kAttack;
  testing_support::LoginServer remote;
  // The same script served as an HTML page from a loopback server, for the frame that loads a
  // remote address.
  remote.set_reply({.headers = {"Content-Type: text/html"},
                    .body = "<!doctype html><script>const KIND = 'remote';" + attack + "</script>"});
  // Output seen so far; refusals are searched only after it, so earlier lines cannot satisfy the
  // wait.
  const std::size_t before = driver->output().size();
  // Builds six frames: srcdoc, data:, blob:, a sandboxed srcdoc, the remote page, and an empty
  // frame whose script the parent runs with eval; any frame whose script ran reports to window.ran
  // through postMessage.
  driver->execute(R"js(
    const attack = arguments[0], remote = arguments[1];
    window.ran = [];
    window.addEventListener("message", (e) => { if (typeof e.data === "string") window.ran.push(e.data); });
    const page = (kind) => "<!doctype html><script>const KIND = '" + kind + "';" + attack + "</" + "script>";
    const frame = (set) => { const f = document.createElement("iframe"); set(f); document.body.appendChild(f); return f; };
    frame((f) => { f.srcdoc = page("srcdoc"); });
    frame((f) => { f.src = "data:text/html," + encodeURIComponent(page("data")); });
    frame((f) => { f.src = URL.createObjectURL(new Blob([page("blob")], {type: "text/html"})); });
    frame((f) => { f.sandbox = "allow-scripts"; f.srcdoc = page("sandboxed"); });
    frame((f) => { f.src = remote; });
    // An empty frame runs whatever its parent hands it.
    const blank = frame((f) => {});
    blank.contentWindow.eval("const KIND = 'about:blank';" + attack);
    return true;
  )js", json::array({attack, remote.base_url() + "/frame.html"}));
  // Each frame's load is refused; a frame that got through would never be.
  const std::string kept = "ktc-test: kept the view from ";
  // about:srcdoc is expected twice because both the plain and the sandboxed frame load it; each
  // other kind loads once.
  const std::vector<std::pair<std::string, std::size_t>> refusals = {
      {kept + "about:srcdoc", 2}, {kept + "data:", 1}, {kept + "blob:", 1}, {kept + remote.base_url() + "/frame.html", 1}};
  ASSERT_TRUE(wait_until(
      "every frame's load refused",
      [&] {
        // Only output after the frames were made counts, and each line must appear at least its
        // expected number of times.
        const std::string out = driver->output().substr(before);
        for (const auto& [line, count] : refusals)
          if (occurrences(out, line) < count) return false;
        return true;
      },
      [&] { return "the program said: [" + driver->output().substr(before) + "]"; }));
  // What the frames sent is a task of its own: one more turn lets anything sent arrive.
  const json ran = driver->execute_async(
      "const done = arguments[arguments.length - 1]; setTimeout(() => done(window.ran.sort()), 0);");
  // Only the empty frame's script runs at all: the others' content is never loaded into the page.
  EXPECT_EQ(ran, json::array({"ran:about:blank"}));
  // No request reached the server, so the remote frame was refused before it fetched anything.
  EXPECT_EQ(remote.request_count(), 0u);

  // The program's own page still has the bridge, and none of the frames' calls ran.
  EXPECT_TRUE(invoke("get_sync_status").contains("ok"));
  // Passes if the autostart folder is absent or empty, so the frames' autostart call wrote no
  // entry.
  EXPECT_FALSE(fs::exists(autostart_dir()) && !fs::is_empty(autostart_dir()));
  // No settings were written, no stolen folder was made and nothing was handed to the desktop, so
  // none of the three frame calls ran.
  EXPECT_FALSE(fs::exists(session.data_dir() / "settings.json"));
  EXPECT_FALSE(fs::exists(stolen));
  EXPECT_EQ(opened_log(), "");
  EXPECT_TRUE(on_own_page());
}

TEST_F(PageGuardTest, TheViewNeverLeavesTheProgramsPagesAndInScopeLinksGoToTheBrowser) {
  testing_support::LoginServer foreign;
  foreign.set_reply({.headers = {"Content-Type: text/html"}, .body = "<!doctype html><title>foreign</title>"});
  // By script, to another page and to other schemes.
  const std::vector<std::string> targets = {foreign.base_url() + "/by-script", "file:///etc/hostname", "about:blank"};
  // Each target is set by script in turn and must be refused before the next is tried.
  for (const std::string& target : targets) {
    // Taken per target, so a refusal logged for an earlier target cannot count for this one.
    const std::size_t before = driver->output().size();
    driver->execute("location.href = arguments[0]; return true;", json::array({target}));
    // Refused by the program's guard, or by the view itself before it asks (a local file).
    EXPECT_TRUE(wait_until(
        "the view kept from " + target,
        [&] {
          // Both texts are searched only from before; either one counts as the refusal of this
          // target.
          const std::string out = driver->output();
          return out.find("ktc-test: kept the view from " + target, before) != std::string::npos ||
                 out.find("Not allowed to load local resource: " + target, before) != std::string::npos;
        },
        [&] { return "the program said: [" + driver->output().substr(before) + "]"; }));
  }
  EXPECT_TRUE(on_own_page());
  // The foreign server was never asked, so the refusal came before any load.
  EXPECT_EQ(foreign.request_count(), 0u);

  // Links, clicked by the user: within the opener's scope to the browser, the rest nowhere.
  driver->execute(R"js(
    for (const [id, href, target] of [["in-scope", "https://files.example.test/a", ""],
                                      ["new-window", "https://files.example.test/b", "_blank"],
                                      ["local-file", "file:///etc/hostname", ""],
                                      ["loopback", arguments[0], ""]]) {
      const a = document.createElement("a");
      a.id = id; a.href = href; a.textContent = id; if (target) a.target = target;
      a.style.display = "block";
      document.body.prepend(a);
    }
    return true;)js",
                  json::array({foreign.base_url() + "/by-link"}));
  // Offset taken before the clicks, so only the file link's refusal after them counts.
  const std::size_t before = driver->output().size();
  // Three of the inserted links are clicked: the two https ones should reach the recorder and the
  // file one be refused.
  for (const char* id : {"#in-scope", "#new-window", "#local-file"}) EXPECT_TRUE(driver->click(id)) << id;
  // Each link is opened on a task of its own, so they may reach the browser in either order.
  auto opened_lines = [&] {
    std::istringstream in(opened_log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  // Waits for at least two handed-over lines and the local file's refusal; the exact lines are
  // checked after.
  EXPECT_TRUE(wait_until(
      "both in-scope links opened in the browser and the local file refused",
      [&] {
        const std::string out = driver->output();
        return opened_lines().size() >= 2 &&
               (out.find("ktc-test: kept the view from file:///etc/hostname", before) != std::string::npos ||
                out.find("Not allowed to load local resource: file:///etc/hostname", before) != std::string::npos);
      },
      [&] { return "opened: [" + opened_log() + "]; the program said: [" + driver->output().substr(before) + "]"; }));
  // Exactly the two https addresses, the _blank one included, were handed over and nothing else.
  EXPECT_EQ(opened_lines(), (std::vector<std::string>{"https://files.example.test/a", "https://files.example.test/b"}));
  EXPECT_TRUE(on_own_page());
  // The _blank link opened no second window.
  EXPECT_EQ(session.windows_titled(kTitle).size(), 1u);
  EXPECT_TRUE(invoke("get_sync_status").contains("ok"));
}

TEST_F(PageGuardTest, EveryCallSettlesEvenWhenItsMessageCannotBeRead) {
  // Nesting deeper than the bound: refused by name.
  const json deep = driver->await(
      "(() => { let v = []; for (let i = 0; i < 1000; ++i) v = [v];"
      " return window.korrin.invoke('plugin:event|emit', {event: 'x', payload: v}); })()");
  // 1000 nested arrays pass the page's JSON writer but exceed the reader's bound of 64, so the
  // call fails with this exact text instead of hanging.
  EXPECT_EQ(deep, json({{"error", "the call message cannot be read: nested more than 64 levels deep"}}));
  // 100,000 levels, more than the page's own JSON writer takes, handed to the relay as text: the program
  // lives on and answers.
  driver->execute(R"js(
    const text = '{"id":1,"cmd":"plugin:event|emit","args":{"event":"x","payload":' + "[".repeat(100000) +
                 "]".repeat(100000) + "}}";
    window.dispatchEvent(new CustomEvent("korrin-bridge-call", {detail: text}));
    return true;)js");
  // The 100,000-level text had no promise to await, so the bridge answering a fresh call is what
  // shows the program lived on.
  EXPECT_TRUE(invoke("get_sync_status").contains("ok"));

  // A lone surrogate makes the text unreadable; the call still fails, in time.
  const json lone = driver->await(
      "Promise.race([window.korrin.invoke('remember_user', {username: '\\ud800'}),"
      " new Promise((resolve) => setTimeout(() => resolve('still pending'), 5000))])");
  // The race resolves to "still pending" after 5000 ms, which would fail this check; the exact
  // error means the call settled within that time.
  EXPECT_EQ(lone, json({{"error", "the call message cannot be read: not valid JSON text"}}));
  // No username was remembered from the unreadable call.
  EXPECT_EQ(invoke("get_settings")["ok"]["remembered_username"], nullptr);
}

TEST_F(PageGuardTest, RevealNeverOpensAFile) {
  const fs::path script = session.home() / "report.sh";
  // A script that, if it were ever run, would create a file named launched in home.
  std::ofstream(script) << "#!/bin/sh\ntouch '" << (session.home() / "launched").string() << "'\n";
  // owner_all includes execute permission, so opening the file could run it.
  fs::permissions(script, fs::perms::owner_all);
  // The path lies under the script, whose parent is a file and not a folder, so the reveal is
  // refused with the message below.
  const json refused = invoke("plugin:opener|reveal_item_in_dir", {{"path", (script / "x").string()}});
  EXPECT_EQ(refused, json({{"error", "plugin:opener|reveal_item_in_dir: cannot show " + (script / "x").string() + ": " +
                                         script.string() + " is not an existing folder"}}));
  // Revealing the script itself succeeds.
  EXPECT_EQ(invoke("plugin:opener|reveal_item_in_dir", {{"path", script.string()}}), json({{"ok", nullptr}}));
  EXPECT_TRUE(wait_until("the folder opened", [&] { return !opened_log().empty(); }));
  // The one recorded line is the home folder that holds the script, with the trailing newline the
  // recorder writes.
  EXPECT_EQ(opened_log(), session.home().string() + "\n") << "the folder, not the file";
}

TEST_F(PageGuardTest, DroppedFilesAndLinksChangeNothingInThePage) {
  const auto dropped = session.home() / "dropped.html";
  std::ofstream(dropped) << "<!doctype html><title>dropped</title>";
  // Capturing listeners on document record every dragenter, dragover and drop the page receives.
  driver->execute(R"js(
    window.dragEvents = [];
    for (const type of ["dragenter", "dragover", "drop"])
      document.addEventListener(type, () => window.dragEvents.push(type), true);
    return true;)js");
  auto source = session.launch({KTC_DRAG_SOURCE, "file://" + dropped.string()});
  std::string source_window;
  // Polls for the helper's window and keeps its id.
  ASSERT_TRUE(wait_until(
      "the drag source's window",
      [&] {
        auto ids = session.windows_titled("ktc drag source");
        if (!ids.empty()) source_window = ids.front();
        return !ids.empty();
      },
      [&] { return "the drag source said: [" + source->output() + "]"; }));
  const auto from = window_geometry(session, source_window);
  const auto to = window_geometry(session, session.windows_titled(kTitle).front());
  // Presses button 1 at the centre of the source window; the halving is integer division.
  session.run({"xdotool", "mousemove", std::to_string(from.x + from.width / 2), std::to_string(from.y + from.height / 2),
               "mousedown", "1"});
  // In steps, as a hand would: the drag starts past a threshold and the target follows the pointer.
  for (int step = 1; step <= 10; ++step) {
    // Linear steps from source centre to window centre, multiplying before dividing: for centres
    // at x 80 and 280, step 5 gives 80 + 200 * 5 / 10 = 180.
    const int x = from.x + from.width / 2 + (to.x + to.width / 2 - from.x - from.width / 2) * step / 10;
    const int y = from.y + from.height / 2 + (to.y + to.height / 2 - from.y - from.height / 2) * step / 10;
    session.run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    // A pause between steps gives the source and the window time to follow the pointer.
    std::this_thread::sleep_for(50ms);
  }
  session.run({"xdotool", "mouseup", "1"});
  // The helper prints drag-end whatever the outcome, so it marks the drag as over.
  ASSERT_TRUE(wait_until("the drag's end", [&] { return source->output().find("drag-end") != std::string::npos; },
                         [&] { return "the drag source said: [" + source->output() + "]"; }));
  EXPECT_NE(source->output().find("drag-begin"), std::string::npos);
  // The helper prints drag-failed when no window took the drop, so seeing it means the program's
  // window refused it.
  EXPECT_NE(source->output().find("drag-failed"), std::string::npos) << "the window took the drop";
  // The page saw none of the drag events.
  EXPECT_EQ(driver->execute("return window.dragEvents;"), json::array());
  EXPECT_TRUE(on_own_page());
}

TEST_F(PageGuardTest, TheContextMenuOffersOnlyEditingAndCopying) {
  driver->execute(R"js(
    const a = document.createElement("a");
    a.id = "link"; a.href = "/styles.css"; a.textContent = "a link to a page file";
    const field = document.createElement("input");
    field.id = "field"; field.value = "some text";
    for (const e of [field, a]) { e.style.cssText = "display:block;font-size:24px;margin:8px"; document.body.prepend(e); }
    return true;)js");
  // The window id, so xdotool can place the pointer relative to it.
  const std::string window = session.windows_titled(kTitle).front();
  // Prefix of the line the program logs for each context menu it shows, followed by the items it
  // offers.
  const std::string kMenu = "ktc-test: context menu [";
  const struct {
    const char* css;
    const char* offered;
  } cases[] = {
      // No open, open in a new window, or download: copying the address fetches nothing.
      {"#link", "copy-link"},
      {"#field", "cut copy paste delete | select-all insert-emoji | unicode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css);
    // The element's centre in page coordinates, rounded to whole pixels for xdotool.
    const json at = driver->execute(
        "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
        "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];",
        json::array({c.css}));
    ASSERT_TRUE(at.is_array()) << at;
    // Menus logged so far; the wait below needs one more.
    const auto before = occurrences(driver->output(), kMenu);
    // A right click as the user's mouse makes it, on the real window.
    session.run({"xdotool", "mousemove", "--window", window, std::to_string(at[0].get<int>()),
                 std::to_string(at[1].get<int>()), "click", "3"});
    ASSERT_TRUE(wait_until("the context menu", [&] { return occurrences(driver->output(), kMenu) > before; },
                           [&] { return "the program said: [" + driver->output() + "]"; }));
    // Escape closes the menu so the next case starts with none open.
    session.run({"xdotool", "key", "Escape"});
    const std::string out = driver->output();
    // Takes the last menu line's items: for "ktc-test: context menu [copy-link]" the text between
    // the bracket and ']' is "copy-link".
    const auto from = out.rfind(kMenu) + kMenu.size();
    EXPECT_EQ(out.substr(from, out.find(']', from) - from), c.offered);
  }
  EXPECT_TRUE(on_own_page());
}

// Files under `dir` whose name begins with one of `stems`.
std::vector<fs::path> files_named(const fs::path& dir, const std::vector<std::string>& stems) {
  // Walks all of dir, skipping folders it cannot read; a file whose name starts with two of the
  // stems is listed twice.
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied))
    for (const auto& stem : stems)
      if (entry.path().filename().string().starts_with(stem)) found.push_back(entry.path());
  return found;
}

// Every item a link's menu offers, chosen in turn from the keyboard: none fetches the address, saves it or
// opens it anywhere; the last one, "copy link", leaves it on the clipboard, where a paste shows it.
TEST_F(PageGuardTest, NoItemOfALinksMenuFetchesOrOpensIt) {
  // A loopback server whose request count shows whether any menu item fetched the link.
  testing_support::LoginServer server;
  server.set_reply({.headers = {"Content-Type: application/octet-stream"}, .body = "fetched"});
  const std::string target = server.base_url() + "/menu-target.bin";
  driver->execute(R"js(
    const a = document.createElement("a");
    a.id = "link"; a.href = arguments[0]; a.textContent = "a link to a loopback server";
    const field = document.createElement("input");
    field.id = "field";
    for (const e of [field, a]) { e.style.cssText = "display:block;font-size:24px;margin:8px"; document.body.prepend(e); }
    return true;)js",
                  json::array({target}));
  const std::string window = session.windows_titled(kTitle).front();
  const json at = driver->execute(
      "const r = document.querySelector('#link').getBoundingClientRect();"
      "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];");
  ASSERT_TRUE(at.is_array()) << at;
  const std::string kMenu = "ktc-test: context menu [";
  // Right-clicks the link and waits for one more menu line than before; returns false on timeout.
  auto right_click = [&] {
    const auto before = occurrences(driver->output(), kMenu);
    session.run({"xdotool", "mousemove", "--window", window, std::to_string(at[0].get<int>()),
                 std::to_string(at[1].get<int>()), "click", "3"});
    return wait_until("the link's menu", [&] { return occurrences(driver->output(), kMenu) > before; },
                      [&] { return "the program said: [" + driver->output() + "]"; });
  };
  // A first menu only to learn its items, closed again with Escape.
  ASSERT_TRUE(right_click());
  session.run({"xdotool", "key", "Escape"});
  const std::string out = driver->output();
  const auto from = out.rfind(kMenu) + kMenu.size();
  std::istringstream offered(out.substr(from, out.find(']', from) - from));
  // Counts the space-separated items: "copy-link" alone gives 1.
  const auto items = std::distance(std::istream_iterator<std::string>(offered), std::istream_iterator<std::string>());
  // Item n is chosen by a fresh right click, n presses of Down and Return, so each item is tried
  // once in menu order.
  for (long item = 1; item <= items; ++item) {
    ASSERT_TRUE(right_click());
    std::vector<std::string> keys = {"xdotool", "key"};
    keys.insert(keys.end(), static_cast<std::size_t>(item), "Down");
    keys.push_back("Return");
    session.run(keys);
  }
  // Clicks the empty field to give it focus for the paste.
  ASSERT_TRUE(driver->click("#field"));
  session.run({"xdotool", "key", "ctrl+v"});
  json pasted;
  // The field holding exactly the link's address shows the copy item put it on the clipboard.
  EXPECT_TRUE(wait_until("the copied address pasted", [&] {
    pasted = driver->execute("return document.querySelector('#field').value;");
    return pasted == target;
  }, [&] { return "the field holds " + pasted.dump(); }));
  // No item fetched the address, saved a file named after it, handed it to the desktop or moved
  // the view.
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(files_named(session.home(), {"menu-target"}), std::vector<fs::path>{});
  EXPECT_EQ(opened_log(), "");
  EXPECT_TRUE(on_own_page());
}

TEST_F(PageGuardTest, ADownloadThePageAsksForWritesNothing) {
  // A link with "download", clicked by the user: the way a page starts a download by itself. The view must
  // refuse it outright, whatever would have become of it.
  driver->execute(R"js(
    const a = document.createElement("a");
    a.id = "save"; a.href = "/styles.css"; a.download = "saved-by-page.css"; a.textContent = "save";
    a.style.display = "block";
    document.body.prepend(a);
    return true;)js");
  ASSERT_TRUE(driver->click("#save"));
  // Both names a saved file could take: the one the page asked for and the served file's own.
  const std::vector<std::string> stems = {"saved-by-page", "styles"};
  ASSERT_TRUE(wait_until(
      "the download refused or written",
      [&] {
        // Waits for either outcome so the test ends soon whichever happens; only the refusal
        // passes the checks below.
        return driver->output().find("refused korrin://localhost/styles.css") != std::string::npos ||
               !files_named(session.home(), stems).empty();
      },
      [&] { return "the program said: [" + driver->output() + "]"; }));
  EXPECT_EQ(files_named(session.home(), stems), std::vector<fs::path>{});
  EXPECT_TRUE(on_own_page());
}

TEST_F(PageGuardTest, FullScreenIsRefused) {
  // The button asks through the standard call or the WebKit-prefixed one; a synchronous throw and
  // a rejected promise are both recorded as refused.
  driver->execute(R"js(
    const b = document.createElement("button");
    b.id = "full"; b.textContent = "full screen";
    b.onclick = () => {
      const e = document.documentElement;
      const ask = e.requestFullscreen || e.webkitRequestFullscreen;
      try {
        Promise.resolve(ask.call(e)).then(() => { window.fullScreenAnswer = "granted"; },
                                          (err) => { window.fullScreenAnswer = "refused: " + err; });
      } catch (err) { window.fullScreenAnswer = "refused: " + err; }
    };
    document.body.prepend(b);
    return true;)js");
  const std::string window = session.windows_titled(kTitle).front();
  ASSERT_TRUE(driver->click("#full"));  // a user's click: the page may ask
  json answer;
  // Waits until the page records an answer, which reads as null before then.
  ASSERT_TRUE(wait_until("the page's full-screen request to be answered", [&] {
    answer = driver->execute("return window.fullScreenAnswer || null;");
    return answer.is_string();
  }, [&] { return answer.dump(); }));
  EXPECT_TRUE(answer.get<std::string>().starts_with("refused")) << answer;
  // No element is full screen under either API.
  EXPECT_EQ(driver->execute("return document.fullscreenElement === null && !document.webkitIsFullScreen;"), true);
  // The window still has the size the test expects, so it was not enlarged.
  const auto g = window_geometry(session, window);
  EXPECT_EQ(g.width, 380);
  EXPECT_EQ(g.height, 560);
}

// The tray's folder item and the page's open_sync_folder share one path: a stored folder whose name looks
// like an address ("foo:bar", relative to the program's folder) is still opened as a folder.
TEST(StoredFolder, AFolderNamedLikeAnAddressIsOpenedAsAPath) {
  // A session of its own with no driver, since this test works through the tray rather than the
  // page.
  GuiSession session;
  ASSERT_TRUE(session.start());
  // Records both the foo scheme and folders, so the log shows which way the stored value was
  // handed over.
  const auto opened = register_open_recorder(session, {"x-scheme-handler/foo", "inode/directory"});
  fs::create_directories(session.data_dir());
  // A confirmed sync folder whose stored value is the relative "foo:bar".
  std::ofstream(session.data_dir() / "settings.json")
      << R"({"remembered_username": null, "sync_folder": "foo:bar", "remote_subpath": "KORRIN-CLOUD-TEST",)"
      << R"( "paused": false, "autostart_enabled": false, "folder_confirmed": true})";
  // Launched with home as the third argument; the expected path below is home joined with
  // "foo:bar".
  auto program = session.launch({product_executable().string()}, {}, session.home());
  ASSERT_TRUE(wait_until("the program's window", [&] { return session.windows_titled(kTitle).size() == 1; },
                         [&] { return "the program said: [" + program->output() + "]"; }));
  std::vector<TrayItem> items;
  // Waits for two tray items.
  ASSERT_TRUE(session.wait_for_tray_items(2, items)) << program->output();
  // The menu may not list its entries yet, so they are re-read until the wanted one is found and
  // clicked.
  ASSERT_TRUE(wait_until(
      "the tray's \"Open Korrin Cloud Folder\" entry",
      [&] {
        for (const auto& item : items)
          for (const auto& entry : session.menu_entries(item))
            if (entry.label == "Open Korrin Cloud Folder") {
              session.click_menu_entry(item, entry.id);
              return true;
            }
        return false;
      },
      [&] { return "the program said: [" + program->output() + "]"; }));
  std::string log;
  // Polls the recorder's file until it holds anything.
  EXPECT_TRUE(wait_until("the folder opened", [&] {
    std::ifstream in(opened);
    log.assign(std::istreambuf_iterator<char>(in), {});
    return !log.empty();
  }));
  // A folder path under home, not a foo: address, was handed over, with the recorder's trailing
  // newline.
  EXPECT_EQ(log, (session.home() / "foo:bar").string() + "\n");
  // The folder exists afterwards.
  EXPECT_TRUE(fs::is_directory(session.home() / "foo:bar"));
}

}  // namespace
}  // namespace gui_testing
