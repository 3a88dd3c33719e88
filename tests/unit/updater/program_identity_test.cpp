/*
 * Tests read_program_identity both on whole files and on a program whose ELF headers were bent in
 * place. The first test sorts a fixture program carrying a version note, a shared library and
 * another system program by the shared_library flag and the version. The second test patches one
 * field of a sound program per case and expects either an exact refusal or a reading without a
 * version. at and note_segment do the patching by viewing the file's bytes as ELF structures.
 */
#include "updater/program_identity.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>

#include "package_fixture.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing_support::program_bytes;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Views the bytes at offset as a T, so writes through the reference change the string; the caller
// must keep offset plus sizeof(T) inside the string, and the reference lasts only until the string
// is resized.
template <class T>
T& at(std::string& bytes, std::uint64_t offset) {
  return *reinterpret_cast<T*>(bytes.data() + offset);
}

// The program header of the segment that holds the version note.
Elf64_Phdr& note_segment(std::string& program) {
  const auto& elf = at<Elf64_Ehdr>(program, 0);
  // The owner name in the version note marks where that note lies in the file.
  const std::size_t note = program.find("korrin-tarvine-cloud");
  for (int i = 0; i < elf.e_phnum; ++i) {
    auto& h = at<Elf64_Phdr>(program, elf.e_phoff + i * sizeof(Elf64_Phdr));
    // Picks the PT_NOTE segment whose file range holds that name.
    if (h.p_type == PT_NOTE && h.p_offset <= note && note < h.p_offset + h.p_filesz) return h;
  }
  throw std::runtime_error("no note segment");
}

// A shared library and another program must be read without error, yet only the fixture program
// yields a version.
TEST(ProgramIdentity, TellsThisProgramItsVersionAndOtherFilesApart) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool shared_library;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"this program", program_bytes("x", "0.2.7"), false, "0.2.7"},
      {"a shared library", read_file("/lib/x86_64-linux-gnu/libz.so.1"), true, std::nullopt},
      {"another program", read_file("/bin/false"), false, std::nullopt},
  };
  for (const Case& c : cases) {
    write_file(dir / "program", c.bytes);
    auto identity = read_program_identity(dir / "program");
    ASSERT_TRUE(identity.ok()) << c.name << ": " << identity.error();
    EXPECT_EQ(identity->shared_library, c.shared_library) << c.name;
    EXPECT_EQ(identity->version, c.version) << c.name;
  }
}

// Headers that lie about where things are never lead the reader outside the file (the sanitizer builds
// would see it) and never give a version.
TEST(ProgramIdentity, BrokenHeadersAreRefusedOrCarryNoVersion) {
  TempDir dir;
  const std::string sound = program_bytes("x", "0.1.5");
  struct Case {
    const char* name;
    void (*break_it)(std::string&);
    std::string error;  // empty: read, without a version
  };
  const Case cases[] = {
      {"cut after the ELF header", [](std::string& p) { p.resize(sizeof(Elf64_Ehdr)); },
       "its program headers do not fit the file"},
      {"cut inside the ELF header", [](std::string& p) { p.resize(20); }, "it is too short for an ELF header"},
      {"program headers past the end",
       [](std::string& p) { at<Elf64_Ehdr>(p, 0).e_phoff = p.size() - sizeof(Elf64_Phdr); },
       "its program headers do not fit the file"},
      {"program header offset that wraps around",
       [](std::string& p) { at<Elf64_Ehdr>(p, 0).e_phoff = ~std::uint64_t{0} - 8; },
       "its program headers do not fit the file"},
      {"extended program header count", [](std::string& p) { at<Elf64_Ehdr>(p, 0).e_phnum = PN_XNUM; },
       "its program headers do not fit the file"},
      {"note segment past the end", [](std::string& p) { note_segment(p).p_offset = p.size() - 4; },
       "a note segment does not fit the file"},
      {"note segment of 4 GiB", [](std::string& p) { note_segment(p).p_filesz = 1ull << 32; },
       "a note segment does not fit the file"},
      {"note whose descriptor runs past its segment",
       [](std::string& p) {
         // In a note the name follows its header directly, so the header starts sizeof(Elf64_Nhdr)
         // bytes before the owner string.
         const std::size_t owner = p.find("korrin-tarvine-cloud");
         // A descriptor size near 4 GiB runs far past the segment; the file must still be read,
         // only without a version.
         at<Elf64_Nhdr>(p, owner - sizeof(Elf64_Nhdr)).n_descsz = 0xffffffffu;
       },
       ""},
      {"note whose name runs past its segment",
       [](std::string& p) {
         const std::size_t owner = p.find("korrin-tarvine-cloud");
         // A name size past the segment, which likewise must be read without a version.
         at<Elf64_Nhdr>(p, owner - sizeof(Elf64_Nhdr)).n_namesz = 0xfffffff0u;
       },
       ""},
      {"32-bit class", [](std::string& p) { p[EI_CLASS] = ELFCLASS32; }, "it is not a 64-bit little-endian ELF file"},
  };
  for (const Case& c : cases) {
    // Each case bends its own copy, so one case's breakage never carries into the next.
    std::string broken = sound;
    c.break_it(broken);
    write_file(dir / "program", broken);
    auto identity = read_program_identity(dir / "program");
    if (c.error.empty()) {
      ASSERT_TRUE(identity.ok()) << c.name << ": " << identity.error();
      EXPECT_EQ(identity->version, std::nullopt) << c.name;
    } else {
      EXPECT_EQ(identity.error(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace updater
