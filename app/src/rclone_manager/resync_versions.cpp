#include "rclone_manager/resync_versions.h"

#include <algorithm>
#include <map>
#include <set>

#include "rclone_manager/child_process.h"
#include "rclone_manager/conflict_name.h"
#include "rclone_manager/log.h"
#include "rclone_manager/remote_folder.h"
#include "util/os_error.h"

namespace rclone_manager {

namespace {

// The server's precision for modification times.
constexpr std::int64_t kTimeWindowNs = 1'000'000'000;

std::string on_server(const PassSides& sides, const std::string& path) {
  const std::string& root = sides.path2;
  const bool bare = root.empty() || root.back() == ':' || root.back() == '/';
  return root + (bare ? "" : "/") + path;
}

// The names of `candidates` whose content the tool found equal on both sides. A file it could not read
// is not among them, so it is kept as if it differed: a needless copy costs less than a lost version.
util::Result<std::set<std::string>> equal_content(const PassSides& sides, const std::vector<std::string>& candidates) {
  std::string names;
  for (const auto& path : candidates) names.append(path).push_back('\n');
  const ChildOutput compared = run_child_with_input(compare_argv(sides), names);
  if (compared.run.start_error != 0) {
    return util::Error{"couldn't start sync engine: " + util::os_error_text(compared.run.start_error)};
  }
  // The tool ends with status 1 whenever one file differs; the answer is the list it printed.
  const std::set<std::string> asked(candidates.begin(), candidates.end());
  std::set<std::string> equal;
  std::size_t start = 0;
  while (start < compared.out.size()) {
    std::size_t end = compared.out.find('\n', start);
    if (end == std::string::npos) end = compared.out.size();
    std::string line = compared.out.substr(start, end - start);
    if (asked.contains(line)) equal.insert(std::move(line));
    start = end + 1;
  }
  return equal;
}

util::Status failed(const std::string& reason) {
  const std::string text = "could not keep the server's versions before setting up the folder: " + reason;
  log::append(text);
  return util::Error{text};
}

}  // namespace

VersionCheck check_versions(const std::vector<ListedFile>& local, const std::vector<ListedFile>& server) {
  std::map<std::string_view, const ListedFile*> local_by_path;
  for (const auto& file : local) local_by_path.emplace(file.path, &file);
  VersionCheck check;
  for (const auto& theirs : server) {
    const auto found = local_by_path.find(theirs.path);
    if (found == local_by_path.end()) continue;
    const ListedFile& ours = *found->second;
    if (ours.size >= 0 && theirs.size >= 0 && ours.size != theirs.size) {
      check.differing.push_back(theirs.path);
      continue;
    }
    const bool same_time = ours.mod_time_ns && theirs.mod_time_ns &&
                           *ours.mod_time_ns - *theirs.mod_time_ns < kTimeWindowNs &&
                           *theirs.mod_time_ns - *ours.mod_time_ns < kTimeWindowNs;
    if (!same_time) check.to_compare.push_back(theirs.path);
  }
  std::sort(check.differing.begin(), check.differing.end());
  std::sort(check.to_compare.begin(), check.to_compare.end());
  return check;
}

std::vector<std::string> compare_argv(const PassSides& sides) {
  std::vector<std::string> argv = sides.tool;
  argv.insert(argv.end(),
              {"check", "--download", sides.path1, sides.path2, "--files-from-raw", "-", "--match", "-"});
  argv.insert(argv.end(), sides.backend_options.begin(), sides.backend_options.end());
  return argv;
}

std::vector<std::string> keep_aside_argv(const PassSides& sides, const std::string& from, const std::string& to) {
  std::vector<std::string> argv = sides.tool;
  argv.insert(argv.end(), {"moveto", on_server(sides, from), on_server(sides, to)});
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
  if (server->empty()) return {};
  auto local = list_side(sides, sides.path1);
  if (!local) return failed("listing the local folder failed: " + local.error());

  VersionCheck check = check_versions(*local, *server);
  std::vector<std::string> keep = std::move(check.differing);
  if (!check.to_compare.empty()) {
    auto equal = equal_content(sides, check.to_compare);
    if (!equal) return failed("comparing files failed: " + equal.error());
    log::append("compared the content of files whose sizes agree but times differ between the two sides: " +
                std::to_string(check.to_compare.size()) + " compared, " + std::to_string(equal->size()) + " equal");
    for (auto& path : check.to_compare) {
      if (!equal->contains(path)) keep.push_back(std::move(path));
    }
    std::sort(keep.begin(), keep.end());
  }
  if (keep.empty()) return {};

  std::set<std::string> taken;
  for (const auto& file : *local) taken.insert(file.path);
  for (const auto& file : *server) taken.insert(file.path);
  const std::string stamp = conflict_stamp();
  for (const auto& path : keep) {
    const std::string aside = conflict_name(path, stamp, taken);
    if (auto moved = run_side_command(keep_aside_argv(sides, path, aside)); !moved) {
      return failed("moving \"" + path + "\" on the server failed: " + moved.error());
    }
    taken.insert(aside);
    log::append("kept the server's version of \"" + path + "\" as \"" + aside +
                "\": its content differs from the local file, which keeps the name");
  }
  return {};
}

}  // namespace rclone_manager
