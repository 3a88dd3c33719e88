// A stand-in for the sync tool in test packages: a program for this machine that answers "rclone version"
// on its standard output like the real one. Packages append a tag to its bytes after a line feed (bytes past
// the end of an ELF file's contents are never loaded); the answer carries that tag, so a test sees which
// package's tool answered.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "version") != 0) return 0;
  std::ifstream self("/proc/self/exe", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  const std::string tag = bytes.substr(bytes.rfind('\n') + 1);
  std::printf("rclone v1.60.1-%s\n- os/type: linux\n", tag.c_str());
  return 0;
}
