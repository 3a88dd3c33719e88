# Sourced by the install tests: writes into the folder $1 a small project that uses only the install rules of
# the sources in $2, so that configure and install run without building the program.
write_install_rules_project() {
  mkdir -p "$1"
  cat >"$1/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(ktc_install_rules NONE)
set(PROJECT_SOURCE_DIR "$2")
set(KTC_APP_IDENTIFIER com.korrintarvine.cloud)
include("$2/packaging/install.cmake")
CMAKE
}
