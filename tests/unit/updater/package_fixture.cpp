/*
 * Builds the updater tests' fixtures: gzip tar archives held in memory, program bytes with a
 * chosen version written into their version note, and minisign keys and signatures made by running
 * the minisign tool in temporary folders. A tag appended to the program bytes makes packages with
 * different tags differ. snapshot records a folder tree so two states of it can be compared.
 */
#include "package_fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>

#include <stdexcept>

#include "rclone_manager/child_process.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Collects every output line the child reports, from either stream. It throws with them if the
// program could not start, did not exit normally, or exited non-zero.
void run_or_throw(const std::vector<std::string>& argv) {
  std::string output;
  auto run = rclone_manager::run_child(argv, [&](rclone_manager::Stream, const std::string& line) {
    output += line + "\n";
  });
  if (run.start_error != 0 || !WIFEXITED(run.wait_status) || WEXITSTATUS(run.wait_status) != 0) {
    throw std::runtime_error(argv[0] + " failed: " + output);
  }
}

}  // namespace

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  // The write callback appends each block to `out` and reports all of it written, so the whole
  // archive ends up in the returned string.
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const TarEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    // Uses a fixed modification time rather than the clock, so entries made from the same data
    // carry the same time.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.kind) {
      case TarEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Kind::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case TarEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case TarEntry::Kind::hardlink:
        // A hard link is recorded as a regular-file entry naming its target from `data`, with no
        // contents of its own.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case TarEntry::Kind::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(a, entry);
    // Only regular files carry contents; every other kind writes just its header.
    if (e.kind == TarEntry::Kind::file) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string program_bytes(const std::string& tag, const std::string& version) {
  static const std::string noted = read_file(KTC_NOTED_PROGRAM);
  static const std::string placeholder = std::string("korrin-tarvine-cloud") + std::string(4, '\0') + "9.9.9";
  const std::size_t at = noted.find(placeholder);
  // The placeholder must occur exactly once, and the new version must be five bytes like the one
  // it replaces, so every other byte keeps its position.
  if (at == std::string::npos || noted.find(placeholder, at + 1) != std::string::npos || version.size() != 5) {
    throw std::runtime_error("cannot write version " + version + " into the noted program");
  }
  std::string program = noted;
  // Overwrites the last five bytes of the placeholder: with version 0.1.5, the note's 9.9.9
  // becomes 0.1.5 and nothing else moves.
  program.replace(at + placeholder.size() - 5, 5, version);
  // Bytes past the end of the ELF file's contents are never loaded: the copy still starts.
  return program + tag;
}

std::string sync_tool_bytes(const std::string& tag) {
  static const std::string stand_in = read_file(KTC_SYNC_TOOL_STAND_IN);
  return stand_in + "\n" + tag;
}

std::string signed_comment(const std::string& version) { return "korrin-tarvine-cloud " + version + " linux-x86_64"; }

std::vector<TarEntry> program_entries(const std::string& tag, const std::string& version) {
  return {{"./", TarEntry::Kind::folder, "", 0755},
          {"./korrin-tarvine-cloud", TarEntry::Kind::file, program_bytes(tag, version), 0755},
          {"./rclone", TarEntry::Kind::file, sync_tool_bytes(tag), 0755},
          {"./share/", TarEntry::Kind::folder, "", 0755},
          {"./share/notes.txt", TarEntry::Kind::file, "notes " + tag, 0644}};
}

MinisignKey::MinisignKey() {
  // -G generates a key pair, and -W leaves the secret key without a password, so sign can use it
  // without a prompt.
  run_or_throw({"minisign", "-G", "-W", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()});
}

std::string MinisignKey::public_key_base64() const { return base64(read_file(dir_ / "key.pub")); }

std::string MinisignKey::sign(const std::string& bytes, bool legacy, const std::string& trusted_comment) const {
  TempDir work;
  write_file(work / "package.tar.gz", bytes);
  std::vector<std::string> argv = {"minisign", "-S", "-s", (dir_ / "key.sec").string(), "-m",
                                   (work / "package.tar.gz").string(), "-x", (work / "package.minisig").string(),
                                   "-t", trusted_comment};
  // -l asks minisign for a legacy signature instead of the prehashed one.
  if (legacy) argv.push_back("-l");
  run_or_throw(argv);
  return base64(read_file(work / "package.minisig"));
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    // lstat describes a symlink itself, by its mode and target, not what it points to. Folders
    // record only their mode.
    lstat(e.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + ":";
    if (S_ISLNK(st.st_mode)) {
      what += fs::read_symlink(e.path()).string();
    } else if (S_ISREG(st.st_mode)) {
      what += read_file(e.path());
    }
    out[fs::relative(e.path(), root).string()] = what;
  }
  return out;
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string unbase64(const std::string& text) {
  // The decoded bytes are never longer than the text, so this buffer is large enough. It is then
  // cut to the n bytes written.
  std::string out(text.size(), '\0');
  std::size_t n = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &n,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(n);
  return out;
}

}  // namespace testing_support
