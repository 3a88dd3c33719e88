#include "updater/program_identity.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "updater/manifest.h"
#include "updater/version_note.h"
#include "util/fd.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace updater {

namespace fs = std::filesystem;

namespace {

// Far above what a linker writes (a dozen program headers, notes of a few hundred bytes), and small enough
// that a hostile header cannot make the reader allocate much.
constexpr std::uint64_t kMaxProgramHeaders = 256;
constexpr std::uint64_t kMaxNoteSegmentBytes = 64 * 1024;

util::Error unreadable(const std::string& why) { return util::Error{why}; }

// Exactly `size` bytes at `offset`, which the caller has checked lie inside the file.
util::Status read_at(int fd, void* out, std::uint64_t size, std::uint64_t offset) {
  auto* at = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t n = pread(fd, at, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unreadable(util::os_error_text(errno));
    if (n == 0) return unreadable("it ends early");
    at += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::uint64_t>(n);
  }
  return {};
}

bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

std::uint64_t aligned(std::uint64_t n, std::uint64_t alignment) { return (n + alignment - 1) / alignment * alignment; }

// The version note among the notes of one segment; none when the segment has none. Notes that do not fit
// their segment end the walk: nothing after a broken note can be trusted to be one.
std::optional<std::string> version_in_notes(const std::string& notes, std::uint64_t alignment) {
  std::uint64_t at = 0;
  while (notes.size() - at >= sizeof(Elf64_Nhdr)) {
    Elf64_Nhdr header{};
    std::memcpy(&header, notes.data() + at, sizeof header);
    const std::uint64_t name_at = at + sizeof header;
    const std::uint64_t desc_at = name_at + aligned(header.n_namesz, alignment);
    const std::uint64_t next = desc_at + aligned(header.n_descsz, alignment);
    if (desc_at > notes.size() || header.n_descsz > notes.size() - desc_at) return std::nullopt;
    const std::string_view name(notes.data() + name_at, header.n_namesz);
    // The owner name is stored with its terminating zero.
    if (header.n_type == kVersionNoteType && name.size() == kVersionNoteOwner.size() + 1 &&
        name.substr(0, kVersionNoteOwner.size()) == kVersionNoteOwner && name.back() == '\0') {
      return notes.substr(desc_at, header.n_descsz);
    }
    if (next > notes.size()) return std::nullopt;
    at = next;
  }
  return std::nullopt;
}

}  // namespace

util::Result<ProgramIdentity> read_program_identity(const fs::path& file) {
  util::Fd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return unreadable(util::os_error_text(errno));
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return unreadable(util::os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return unreadable("it is not a file");
  const auto file_size = static_cast<std::uint64_t>(st.st_size);

  Elf64_Ehdr elf{};
  if (!inside(0, sizeof elf, file_size)) return unreadable("it is too short for an ELF header");
  if (util::Status s = read_at(fd.get(), &elf, sizeof elf, 0); !s) return util::Error{s.error()};
  if (std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 || elf.e_ident[EI_CLASS] != ELFCLASS64 ||
      elf.e_ident[EI_DATA] != ELFDATA2LSB) {
    return unreadable("it is not a 64-bit little-endian ELF file");
  }
  if (elf.e_phentsize != sizeof(Elf64_Phdr) || elf.e_phnum == 0 || elf.e_phnum > kMaxProgramHeaders ||
      !inside(elf.e_phoff, std::uint64_t{elf.e_phnum} * sizeof(Elf64_Phdr), file_size)) {
    return unreadable("its program headers do not fit the file");
  }
  std::vector<Elf64_Phdr> headers(elf.e_phnum);
  if (util::Status s = read_at(fd.get(), headers.data(), headers.size() * sizeof(Elf64_Phdr), elf.e_phoff); !s) {
    return util::Error{s.error()};
  }

  ProgramIdentity identity;
  bool interpreter = false;
  for (const Elf64_Phdr& h : headers) {
    if (h.p_type == PT_INTERP) interpreter = true;
    if (h.p_type != PT_NOTE || identity.version) continue;
    if (h.p_filesz > kMaxNoteSegmentBytes || !inside(h.p_offset, h.p_filesz, file_size)) {
      return unreadable("a note segment does not fit the file");
    }
    std::string notes(h.p_filesz, '\0');
    if (util::Status s = read_at(fd.get(), notes.data(), notes.size(), h.p_offset); !s) return util::Error{s.error()};
    // Notes are padded to 4 bytes, or to 8 in segments aligned so (the linker keeps the two apart).
    identity.version = version_in_notes(notes, h.p_align == 8 ? 8 : 4);
  }
  identity.shared_library = elf.e_type == ET_DYN && !interpreter;
  return identity;
}

util::Status check_program_identity(const fs::path& staged, std::string_view executable_name,
                                    std::string_view offered_version) {
  const std::string program = "the update's program " + std::string(executable_name);
  auto identity = read_program_identity(staged / executable_name);
  if (!identity) return util::Error{program + " cannot be read as a program: " + identity.error()};
  if (identity->shared_library) return util::Error{program + " is a shared library, not a program"};
  if (!identity->version) return util::Error{program + " is another program, not Korrin Tarvine Cloud"};
  if (*identity->version != offered_version) {
    // The note's text is the file's, not ours: shown bounded and as text.
    std::string_view shown = *identity->version;
    const bool cut = shown.size() > kMaxVersionBytes;
    return util::Error{program + " is version " + util::lossy_utf8(shown.substr(0, kMaxVersionBytes)) +
                       (cut ? "…" : "") + ", not the offered " + std::string(offered_version)};
  }
  return {};
}

}  // namespace updater
