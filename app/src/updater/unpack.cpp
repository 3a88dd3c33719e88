#include "updater/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "util/os_error.h"
#include "util/utf8.h"

namespace updater {

namespace fs = std::filesystem;

namespace {

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

util::Error refused(const std::string& what) { return util::Error{"the update package " + what}; }

std::string archive_text(archive* a) {
  const char* s = archive_error_string(a);
  return s != nullptr ? s : "unknown error";
}

// The entry's name as a clean relative path ("a/b"), or none when it is absolute or climbs with "..".
// "." parts and empty parts ("./a", "a//b") are dropped; an empty result names the folder itself.
std::optional<std::string> relative_name(std::string_view name) {
  if (name.starts_with('/')) return std::nullopt;
  std::string out;
  while (!name.empty()) {
    std::size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    name.remove_prefix(slash == std::string_view::npos ? name.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Whether a link of text `target` placed at `link_name` stays inside the folder, read by its text alone.
bool link_text_stays_inside(std::string_view link_name, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  int depth = 0;
  for (char c : link_name) depth += c == '/' ? 1 : 0;  // the link's own folder, counted from the top
  while (!target.empty()) {
    std::size_t slash = target.find('/');
    std::string_view part = target.substr(0, slash);
    target.remove_prefix(slash == std::string_view::npos ? target.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

bool within(const fs::path& root, const fs::path& p) {
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end();
}

// Links may chain through one another, which their texts alone do not show; once everything is in place,
// each one is followed for real.
util::Status check_links_resolve_inside(const fs::path& root) {
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return util::Error{"cannot read the unpacked update: " + util::os_error_text(ec.value())};
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink(ec)) continue;
    fs::path resolved = fs::weakly_canonical(it->path(), ec);
    if (ec || !within(real_root, resolved)) {
      return refused("holds a link that leads out of its folder: " + it->path().lexically_relative(root).string());
    }
  }
  if (ec) return util::Error{"cannot read the unpacked update: " + util::os_error_text(ec.value())};
  return {};
}

// libarchive reports a failed write of data (a full disk) or of metadata only as a warning and goes on;
// here every one ends the unpacking, named by the system's reason where there is one.
util::Error write_failed(archive* out, const std::string& name) {
  const int errnum = archive_errno(out);
  return util::Error{"cannot write " + name + " of the update: " +
                     (errnum > 0 ? util::os_error_text(errnum) : archive_text(out))};
}

util::Status copy_data(archive* in, archive* out, const std::string& name) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return refused("cannot be read at " + name + ": " + archive_text(in));
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_OK) return write_failed(out, name);
  }
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  return bytes >= kMiB ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

// What the entries so far add up to, against the bounds. Each bound is its own check with its own text,
// run on every header before anything of that entry is written.
struct Tally {
  std::size_t entries = 0;
  std::uint64_t bytes = 0;
};

struct SizeCap {
  std::uint64_t bytes = 0;
  bool by_free_space = false;  // the disk's free space is the smaller bound
  std::string disk;            // the folder whose file system that is
};

util::Status entry_count_within(const Tally& tally, const UnpackBounds& bounds) {
  if (tally.entries > bounds.max_entries) {
    return refused("holds more than " + std::to_string(bounds.max_entries) + " entries");
  }
  return {};
}

util::Status name_within(std::string_view what, std::string_view name, const UnpackBounds& bounds) {
  if (name.size() > bounds.max_path_bytes) {
    return refused("holds " + std::string(what) + " longer than " + std::to_string(bounds.max_path_bytes) +
                   " bytes: " + util::lossy_utf8(name.substr(0, 64)) + "…");
  }
  return {};
}

util::Status size_within(const Tally& tally, const SizeCap& cap) {
  if (tally.bytes <= cap.bytes) return {};
  if (cap.by_free_space) {
    return refused("unpacks to more than the " + size_text(cap.bytes) + " free on the disk of " + cap.disk);
  }
  return refused("unpacks to more than " + size_text(cap.bytes));
}

util::Result<SizeCap> size_cap(const fs::path& destination, const UnpackBounds& bounds) {
  struct statvfs vfs {};
  if (statvfs(destination.c_str(), &vfs) != 0) {
    return util::Error{"cannot read the free space of " + destination.string() + ": " + util::os_error_text(errno)};
  }
  const std::uint64_t free_bytes = std::uint64_t{vfs.f_bavail} * vfs.f_frsize;
  if (free_bytes < bounds.max_total_bytes) return SizeCap{free_bytes, true, destination.parent_path().string()};
  return SizeCap{bounds.max_total_bytes, false, {}};
}

}  // namespace

util::Status unpack_package(std::string_view package, const fs::path& folder, const UnpackBounds& bounds) {
  if (mkdir(folder.c_str(), 0755) != 0) {
    return util::Error{"cannot create " + folder.string() + ": " + util::os_error_text(errno)};
  }
  // Entries are written by absolute name below the folder's real path: libarchive's link check walks the
  // whole name, and a link above the folder (a merged /lib) is not the package's doing.
  std::error_code ec;
  const fs::path destination = fs::canonical(folder, ec);
  if (ec) return util::Error{"cannot read " + folder.string() + ": " + util::os_error_text(ec.value())};
  auto cap = size_cap(destination, bounds);
  if (!cap) return util::Error{cap.error()};

  std::unique_ptr<archive, ReaderDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriterDeleter> out(archive_write_disk_new());
  if (!in || !out) return util::Error{"cannot start unpacking the update (libarchive)"};
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Modes and times come along; owners and set-id bits do not (no ARCHIVE_EXTRACT_OWNER or _PERM). The
  // secure flags refuse writing through a link, which would put a file outside the folder; names were
  // checked before they were made absolute.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(in.get(), package.data(), package.size()) != ARCHIVE_OK) {
    return refused("is not a .tar.gz archive: " + archive_text(in.get()));
  }

  bool any = false;
  Tally tally;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return refused("is not a readable .tar.gz archive: " + archive_text(in.get()));

    const char* raw_name = archive_entry_pathname(entry);
    std::string shown = raw_name != nullptr ? raw_name : "";
    const char* link = archive_entry_hardlink(entry) != nullptr ? archive_entry_hardlink(entry)
                                                                 : archive_entry_symlink(entry);
    ++tally.entries;
    tally.bytes += static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    for (util::Status within : {entry_count_within(tally, bounds), name_within("a name", shown, bounds),
                                name_within("a link target", link != nullptr ? link : "", bounds),
                                size_within(tally, *cap)}) {
      if (!within) return within;
    }
    std::optional<std::string> name = relative_name(shown);
    if (!name) return refused("holds an entry outside its folder: " + shown);
    if (name->empty()) continue;  // the folder itself

    const mode_t type = archive_entry_filetype(entry);
    if (const char* hard = archive_entry_hardlink(entry)) {
      std::optional<std::string> to = relative_name(hard);
      if (!to || to->empty()) return refused("holds a link that leads out of its folder: " + shown);
      archive_entry_set_hardlink(entry, (destination / *to).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !link_text_stays_inside(*name, target)) {
        return refused("holds a link that leads out of its folder: " + shown);
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return refused("holds an entry that is not a file, folder or link: " + shown);
    }
    archive_entry_set_pathname(entry, (destination / *name).c_str());

    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return write_failed(out.get(), shown);
    if (archive_entry_size(entry) > 0) {
      if (util::Status s = copy_data(in.get(), out.get(), shown); !s) return s;
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return write_failed(out.get(), shown);
    any = true;
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    const int errnum = archive_errno(out.get());
    return util::Error{"cannot finish unpacking the update: " +
                       (errnum > 0 ? util::os_error_text(errnum) : archive_text(out.get()))};
  }
  if (!any) return refused("is empty");
  return check_links_resolve_inside(destination);
}

}  // namespace updater
