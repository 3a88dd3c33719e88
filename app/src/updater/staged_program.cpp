#include "updater/staged_program.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "updater/program_identity.h"
#include "updater/run_probe.h"
#include "util/fd.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace updater {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Either probe ends in well under a second; a package's tool that hangs is cut off.
constexpr std::chrono::milliseconds kProbeDeadline = 30s;

bool executable_file(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

std::optional<Elf64_Ehdr> elf_header(const fs::path& p) {
  util::Fd fd(open(p.c_str(), O_RDONLY | O_CLOEXEC));
  Elf64_Ehdr h{};
  if (fd.get() < 0 || pread(fd.get(), &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h) ||
      std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) {
    return std::nullopt;
  }
  return h;
}

// The loader the kernel started this program with: the one that will start the new program.
int find_own_interpreter(dl_phdr_info* info, std::size_t, void* data) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_INTERP) {
      *static_cast<std::string*>(data) = reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    }
  }
  return 1;  // the first object is the program itself
}

std::string own_loader() {
  std::string loader;
  dl_iterate_phdr(&find_own_interpreter, &loader);
  return loader;
}

std::string first_line(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  return util::lossy_utf8(text.substr(0, 200));
}

util::Error refused(std::string_view program, const std::string& what) {
  return util::Error{"the update's program " + std::string(program) + " " + what};
}

util::Status program_is_there(const fs::path& staged, std::string_view name) {
  if (!executable_file(staged / name)) return util::Error{"the update package holds no program " + std::string(name)};
  return {};
}

util::Status program_is_for_this_machine(const fs::path& staged, std::string_view name) {
  const std::optional<Elf64_Ehdr> own = elf_header("/proc/self/exe");
  if (!own) return util::Error{"cannot read this program's own ELF header"};
  const std::optional<Elf64_Ehdr> ours = elf_header(staged / name);
  if (!ours || (ours->e_type != ET_EXEC && ours->e_type != ET_DYN)) return refused(name, "is not an ELF program");
  if (ours->e_ident[EI_CLASS] != own->e_ident[EI_CLASS] || ours->e_ident[EI_DATA] != own->e_ident[EI_DATA] ||
      ours->e_machine != own->e_machine) {
    return refused(name, "is built for another machine (ELF machine " + std::to_string(ours->e_machine) +
                             ", class " + std::to_string(ours->e_ident[EI_CLASS]) + "; this one: " +
                             std::to_string(own->e_machine) + ", class " + std::to_string(own->e_ident[EI_CLASS]) +
                             ")");
  }
  return {};
}

util::Status program_libraries_resolve(const fs::path& staged, std::string_view name) {
  const std::string loader = own_loader();
  if (loader.empty()) return util::Error{"cannot find this machine's program loader"};
  const fs::path program = staged / name;
  ProbeRun run = run_probe({loader, "--list", program.string()}, kProbeDeadline);
  if (run.start_error != 0) return util::Error{"cannot run the program loader " + loader};
  const bool ended_well = !run.timed_out && WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0;
  if (ended_well && run.output.find("not found") == std::string::npos) return {};
  // "…: error while loading shared libraries: libx.so: cannot open shared object file: …" or "libx.so =>
  // not found": the line names the library.
  std::string why = run.timed_out ? "the loader did not finish" : first_line(run.output);
  if (const auto at = run.output.find("=> not found"); at != std::string::npos) {
    const auto start = run.output.rfind('\n', at);
    why = first_line(run.output.substr(start == std::string::npos ? 0 : start + 1));
  } else if (const auto from = why.find("error while loading shared libraries: "); from != std::string::npos) {
    why = why.substr(from + std::strlen("error while loading shared libraries: "));
  }
  while (!why.empty() && (why.front() == '\t' || why.front() == ' ')) why.erase(0, 1);
  return refused(name, "cannot start on this machine: " + why);
}

// The tool must be a program of this machine: a script that prints the expected answer would pass the
// probe and then fail every pass. Its answer is read from standard output alone, with the user's `RCLONE_*`
// settings cleared: a log level set there makes the tool write on standard error ahead of the version.
util::Status sync_tool_answers(const fs::path& staged, std::string_view) {
  const fs::path tool = staged / kSyncToolName;
  const std::string shown(kSyncToolName);
  const std::string named = "the update's sync tool " + shown;
  if (!executable_file(tool)) return util::Error{"the update package holds no sync tool " + shown};
  const std::optional<Elf64_Ehdr> own = elf_header("/proc/self/exe");
  if (!own) return util::Error{"cannot read this program's own ELF header"};
  const std::optional<Elf64_Ehdr> header = elf_header(tool);
  if (!header || (header->e_type != ET_EXEC && header->e_type != ET_DYN)) {
    return util::Error{named + " is not an ELF program"};
  }
  if (header->e_ident[EI_CLASS] != own->e_ident[EI_CLASS] || header->e_ident[EI_DATA] != own->e_ident[EI_DATA] ||
      header->e_machine != own->e_machine) {
    return util::Error{named + " is built for another machine (ELF machine " + std::to_string(header->e_machine) +
                       ")"};
  }
  ProbeRun run = run_probe({tool.string(), "version"}, kProbeDeadline, ProbeOptions{false, {"RCLONE_"}});
  if (run.start_error == 0 && !run.timed_out && WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0 &&
      run.output.starts_with("rclone v")) {
    return {};
  }
  const std::string how = run.start_error != 0 ? "it cannot be started: " + util::os_error_text(run.start_error)
                          : run.timed_out      ? "no answer within " + std::to_string(kProbeDeadline.count() / 1000) + " s"
                                               : ended_text(run.wait_status) + ": " + first_line(run.output);
  return util::Error{named + " does not answer \"rclone version\" (" + how + ")"};
}

using StagedCheck = util::Status (*)(const fs::path& staged, std::string_view executable_name);

// In this order: each check relies on the ones before it.
constexpr StagedCheck kStagedChecks[] = {
    &program_is_there,
    &program_is_for_this_machine,
    &program_libraries_resolve,
    &sync_tool_answers,
};

}  // namespace

util::Status check_staged_program(const fs::path& staged, std::string_view executable_name,
                                  std::string_view offered_version) {
  for (StagedCheck check : kStagedChecks) {
    if (util::Status s = check(staged, executable_name); !s) return s;
  }
  return check_program_identity(staged, executable_name, offered_version);
}

}  // namespace updater
