#include "rclone_manager/resync_versions.h"

#include <algorithm>
#include <map>
#include <set>

#include "rclone_manager/conflict_name.h"
#include "rclone_manager/content_check.h"
#include "rclone_manager/log.h"
#include "rclone_manager/remote_folder.h"
#include "rclone_manager/scratch_folder.h"
#include "util/unicode_nfc.h"

namespace rclone_manager {

namespace {

// The server's precision for modification times.
constexpr std::int64_t kTimeWindowNs = 1'000'000'000;

constexpr std::string_view kFailureLead = "could not keep the server's versions before setting up the folder: ";
constexpr std::string_view kClashTail = "\" is a file on one side and a folder on the other";

// What the tool puts in place of bytes that are not UTF-8 when it lists a name; such a name cannot be asked
// for by itself.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string on_server(const PassSides& sides, const std::string& path) {
  const std::string& root = sides.path2;
  const bool bare = root.empty() || root.back() == ':' || root.back() == '/';
  return root + (bare ? "" : "/") + path;
}

bool same_time(const ListedFile& a, const ListedFile& b) {
  return a.mod_time_ns && b.mod_time_ns && *a.mod_time_ns - *b.mod_time_ns < kTimeWindowNs &&
         *b.mod_time_ns - *a.mod_time_ns < kTimeWindowNs;
}

util::Status failed(const std::string& reason) {
  const std::string text = std::string(kFailureLead) + reason;
  log::append(text);
  return util::Error{text};
}

std::string glob_escaped(std::string_view path) {
  std::string out;
  for (const char c : path) {
    if (std::string_view("\\*?[]{}").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The one regular file below `dir`, or none.
std::optional<std::filesystem::path> only_file_in(const std::filesystem::path& dir) {
  std::optional<std::filesystem::path> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    if (found) return std::nullopt;
    found = it->path();
  }
  return found;
}

// One run of the step: the names both sides hold, and the moves made on the server so far.
class Keeper {
 public:
  Keeper(PassSides sides, const SideListing& local, const SideListing& server)
      : sides_(std::move(sides)), stamp_(conflict_stamp()) {
    for (const SideListing* side : {&local, &server}) hold(*side);
  }

  void hold(const SideListing& side) {
    for (const auto& file : side.files) taken_.insert(util::nfc(file.path));
    for (const auto& folder : side.folders) taken_.insert(util::nfc(folder));
  }

  // Keeps the server's versions among `server` that the pass would overwrite with the local files.
  util::Status keep(const std::vector<ListedFile>& local, const std::vector<ListedFile>& server) {
    VersionCheck check = check_versions(local, server);
    std::vector<FilePair> keep = std::move(check.differing);
    std::vector<FilePair> respell = std::move(check.respell);
    if (!check.to_compare.empty()) {
      acted_ = true;
      if (auto compared = compare(check.to_compare, keep, respell); !compared) return compared;
    }
    for (const auto& pair : respell) take_local_spelling(pair);
    std::sort(keep.begin(), keep.end(), [](const auto& a, const auto& b) { return a.server < b.server; });
    for (const auto& pair : keep) keep_aside(pair.server);
    return {};
  }

  bool acted() const { return acted_; }

  // The server's files as they should be now, after the moves of this step.
  std::map<std::string, ListedFile> expected(const std::vector<ListedFile>& first_listing) const {
    std::map<std::string, ListedFile> files;
    for (const auto& file : first_listing) files.emplace(file.path, file);
    for (const auto& [from, to] : moves_) {
      const auto found = files.find(from);
      if (found == files.end()) continue;
      ListedFile moved = found->second;
      moved.path = to;
      files.erase(found);
      files.insert_or_assign(to, std::move(moved));
    }
    return files;
  }

 private:
  util::Status compare(const std::vector<FilePair>& pairs, std::vector<FilePair>& keep, std::vector<FilePair>& respell) {
    std::vector<std::string> names;
    for (const auto& pair : pairs) {
      names.push_back(pair.local);
      if (pair.server != pair.local) names.push_back(pair.server);
    }
    auto checked = check_content(sides_, names);
    if (!checked) return failed("comparing files failed: " + checked.error());
    std::vector<std::string> unreadable;
    std::size_t equal = 0;
    for (const auto& pair : pairs) {
      auto found = checked->verdicts.find(pair.local);
      if (found == checked->verdicts.end()) found = checked->verdicts.find(pair.server);
      if (found == checked->verdicts.end()) {
        // A name the tool could list but not open by itself (bytes that are not UTF-8) never gets a verdict:
        // it is kept as if it differed, which costs a copy at most.
        if (pair.server.find(kReplacement) != std::string::npos) {
          keep.push_back(pair);
        } else {
          unreadable.push_back(pair.server);
        }
        continue;
      }
      switch (found->second) {
        case Verdict::equal:
          ++equal;
          if (pair.local != pair.server) respell.push_back(pair);
          break;
        case Verdict::differs: keep.push_back(pair); break;
        case Verdict::one_side: break;  // gone from one side meanwhile: the pass overwrites nothing there
        case Verdict::unreadable: unreadable.push_back(pair.server); break;
      }
    }
    if (!unreadable.empty()) {
      std::string reason = "comparing files failed: " + std::to_string(unreadable.size()) + " of " +
                           std::to_string(pairs.size()) + " could not be read, \"" + unreadable.front() + "\" first";
      if (!checked->last_error.empty()) reason += ": " + checked->last_error;
      return failed(reason);
    }
    log::append("compared the content of files whose sizes agree but times differ between the two sides: " +
                std::to_string(pairs.size()) + " compared, " + std::to_string(equal) + " equal");
    return {};
  }

  // The listings of the pass compare names byte for byte: the server's file takes the local spelling.
  void take_local_spelling(const FilePair& pair) {
    acted_ = true;
    if (auto moved = run_side_command(keep_aside_argv(sides_, pair.server, pair.local)); !moved) {
      log::append("could not rename the server's \"" + pair.server + "\" to the local spelling \"" + pair.local +
                  "\" (" + moved.error() + "); it is left to the pass");
      return;
    }
    moves_.emplace_back(pair.server, pair.local);
    log::append("renamed the server's \"" + pair.server + "\" to \"" + pair.local +
                "\", the local spelling of the same name: their content is equal");
  }

  void keep_aside(const std::string& path) {
    acted_ = true;
    const std::string aside =
        conflict_name(path, stamp_, [this](const std::string& name) { return taken_.contains(util::nfc(name)); });
    taken_.insert(util::nfc(aside));
    auto moved = run_side_command(keep_aside_argv(sides_, path, aside));
    if (moved) {
      moves_.emplace_back(path, aside);
      log::append("kept the server's version of \"" + path + "\" as \"" + aside +
                  "\": its content differs from the local file, which keeps the name");
      return;
    }
    // The pass copies this local copy to the server under the conflict name.
    if (auto fetched = fetch_to_local(path, aside); !fetched) {
      log::append("could not keep the server's version of \"" + path + "\": moving it on the server failed (" +
                  moved.error() + "), and so did copying it to this computer (" + fetched.error() +
                  "); it is left to the pass");
      return;
    }
    log::append("kept the server's version of \"" + path + "\" as \"" + aside +
                "\" on this computer, as it could not be moved on the server (" + moved.error() +
                "): its content differs from the local file, which keeps the name");
  }

  util::Status fetch_to_local(const std::string& path, const std::string& aside) {
    auto scratch = ScratchFolder::make();
    if (!scratch) return util::Error{scratch.error()};
    if (auto fetched = run_side_command(fetch_argv(sides_, path, scratch->path().string())); !fetched) return fetched;
    const auto file = only_file_in(scratch->path());
    if (!file) return util::Error{"the server's listing did not give exactly one file of that name"};
    const std::filesystem::path target = std::filesystem::path(sides_.path1) / aside;
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
      return util::Error{"\"" + aside + "\" exists on this computer"};
    }
    std::filesystem::create_directories(target.parent_path(), error);
    std::filesystem::rename(*file, target, error);
    if (error == std::errc::cross_device_link) {
      // The data folder lies on another file system than the synced one.
      error.clear();
      std::filesystem::copy_file(*file, target, error);
      if (!error) std::filesystem::last_write_time(target, std::filesystem::last_write_time(*file), error);
    }
    if (error) return util::Error{error.message()};
    return {};
  }

  const PassSides sides_;
  const std::string stamp_;
  std::set<std::string> taken_;
  std::vector<std::pair<std::string, std::string>> moves_;
  bool acted_ = false;
};

}  // namespace

VersionCheck check_versions(const std::vector<ListedFile>& local, const std::vector<ListedFile>& server) {
  std::map<std::string_view, const ListedFile*> local_by_path;
  std::map<std::string, const ListedFile*> local_by_form_c;
  for (const auto& file : local) {
    local_by_path.emplace(file.path, &file);
    local_by_form_c.emplace(util::nfc(file.path), &file);
  }
  VersionCheck check;
  for (const auto& theirs : server) {
    const ListedFile* ours = nullptr;
    if (const auto exact = local_by_path.find(theirs.path); exact != local_by_path.end()) {
      ours = exact->second;
    } else if (const auto alike = local_by_form_c.find(util::nfc(theirs.path)); alike != local_by_form_c.end()) {
      ours = alike->second;
    }
    if (ours == nullptr) continue;
    const FilePair pair{ours->path, theirs.path};
    if (ours->size >= 0 && theirs.size >= 0 && ours->size != theirs.size) {
      check.differing.push_back(pair);
    } else if (!same_time(*ours, theirs)) {
      check.to_compare.push_back(pair);
    } else if (pair.local != pair.server) {
      check.respell.push_back(pair);
    }
  }
  for (auto* list : {&check.differing, &check.to_compare, &check.respell}) {
    std::sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.server < b.server; });
  }
  return check;
}

std::optional<std::string> file_folder_clash(const SideListing& local, const SideListing& server) {
  std::optional<std::string> first;
  const auto look = [&first](const SideListing& files, const SideListing& folders) {
    std::set<std::string> folder_names;
    for (const auto& folder : folders.folders) folder_names.insert(util::nfc(folder));
    for (const auto& file : files.files) {
      if (folder_names.contains(util::nfc(file.path)) && (!first || file.path < *first)) first = file.path;
    }
  };
  look(local, server);
  look(server, local);
  return first;
}

std::vector<std::string> keep_aside_argv(const PassSides& sides, const std::string& from, const std::string& to) {
  std::vector<std::string> argv = sides.tool;
  argv.insert(argv.end(), {"moveto", on_server(sides, from), on_server(sides, to)});
  argv.insert(argv.end(), sides.backend_options.begin(), sides.backend_options.end());
  return argv;
}

std::vector<std::string> fetch_argv(const PassSides& sides, const std::string& path, const std::string& into) {
  std::vector<std::string> argv = sides.tool;
  argv.insert(argv.end(), {"copy", sides.path2, into, "--include", "/" + glob_escaped(path)});
  argv.insert(argv.end(), sides.backend_options.begin(), sides.backend_options.end());
  return argv;
}

util::Status keep_server_versions(const std::vector<std::string>& bisync_argv) {
  const PassSides sides = pass_sides(bisync_argv);
  auto server = list_side(sides, sides.path2);
  // A server without the remote folder yet cannot be listed, and the pass could not start there either: the
  // folder is made (an empty one holds no versions) only then, so a pass into an existing folder costs the
  // one listing.
  if (!server && create_remote_folder(bisync_argv)) server = list_side(sides, sides.path2);
  if (!server) return failed("listing the server failed: " + server.error());
  // A first sync into an empty folder has nothing to keep.
  if (server->files.empty() && server->folders.empty()) return {};
  auto local = list_side(sides, sides.path1);
  if (!local) return failed("listing the local folder failed: " + local.error());
  // The pass cannot sync such a name either way, and fails asking for another resync without saying why.
  if (const auto clash = file_folder_clash(*local, *server)) return failed("\"" + *clash + std::string(kClashTail));

  Keeper keeper(sides, *local, *server);
  if (auto kept = keeper.keep(local->files, server->files); !kept) return kept;
  if (!keeper.acted()) return {};

  // Comparing and moving take long enough for an edit on the server to land meanwhile; the pass would
  // overwrite it. What changed since the first listing is looked at once more.
  auto again = list_side(sides, sides.path2);
  if (!again) return failed("listing the server again failed: " + again.error());
  const auto expected = keeper.expected(server->files);
  std::vector<ListedFile> changed;
  for (const auto& file : again->files) {
    const auto found = expected.find(file.path);
    if (found == expected.end() || found->second.size != file.size || found->second.mod_time_ns != file.mod_time_ns) {
      changed.push_back(file);
    }
  }
  if (changed.empty()) return {};
  log::append("listed the server again: " + std::to_string(changed.size()) +
              " files changed while the versions were being kept");
  keeper.hold(*again);
  return keeper.keep(local->files, changed);
}

std::optional<std::string> clash_status_message(std::string_view error) {
  if (!error.starts_with(kFailureLead) || !error.ends_with(kClashTail)) return std::nullopt;
  return "Sync error \u2014 " + std::string(error.substr(kFailureLead.size()));
}

}  // namespace rclone_manager
