# The installed program folder: <prefix>/lib/korrin-tarvine-cloud holds the executable, the sync tool it runs
# (a copy of the system's rclone, taken at install time) and, when one is given, the deployment file. The
# updater replaces that folder as a whole, so nothing else of the program may live in it. A launcher in
# <prefix>/bin, a desktop entry and the icons sit outside it.

set(KTC_EXECUTABLE_TARGET korrin-tarvine-cloud CACHE STRING "Target of the program's executable")
set(KTC_DEPLOYMENT_FILE "" CACHE FILEPATH "Deployment file installed as deployment.json beside the executable")
find_program(KTC_RCLONE rclone DOC "The rclone installed as the program's sync tool")

set(KTC_PROGRAM_DIR lib/korrin-tarvine-cloud)

# Checked here rather than left to the install: a missing file would stop `cmake --install` halfway, after the
# executable and before the launcher, the desktop entry and the icons. A relative path would be read against
# whichever folder the install happens to run in.
if(KTC_DEPLOYMENT_FILE)
  if(NOT IS_ABSOLUTE "${KTC_DEPLOYMENT_FILE}")
    message(FATAL_ERROR "KTC_DEPLOYMENT_FILE must be an absolute path: ${KTC_DEPLOYMENT_FILE}")
  endif()
  if(NOT EXISTS "${KTC_DEPLOYMENT_FILE}" OR IS_DIRECTORY "${KTC_DEPLOYMENT_FILE}")
    message(FATAL_ERROR "KTC_DEPLOYMENT_FILE names no file: ${KTC_DEPLOYMENT_FILE}")
  endif()
endif()

if(TARGET ${KTC_EXECUTABLE_TARGET})
  install(TARGETS ${KTC_EXECUTABLE_TARGET} RUNTIME DESTINATION ${KTC_PROGRAM_DIR})
endif()

if(KTC_RCLONE)
  # Resolved at install time: the copy must be the tool itself, never a link to the system's one.
  install(CODE "
    file(REAL_PATH \"${KTC_RCLONE}\" rclone_real)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${KTC_PROGRAM_DIR}\" TYPE PROGRAM
         FILES \"\${rclone_real}\" RENAME rclone)")
else()
  message(WARNING "rclone not found: the installed program will look for rclone on the search path")
endif()

if(KTC_DEPLOYMENT_FILE)
  # Readable by all: every local user's launch reads it. What it holds (the server's address, the shared
  # default storage credential) a build would otherwise compile into the executable, which they read too.
  install(FILES "${KTC_DEPLOYMENT_FILE}" DESTINATION ${KTC_PROGRAM_DIR} RENAME deployment.json
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/launcher.sh DESTINATION bin RENAME korrin-tarvine-cloud)

# The desktop entry names the launcher by its absolute path, known only once the prefix is (it may be given
# to `cmake --install --prefix`). The path is quoted as the start-at-login entry quotes it, so that a prefix
# holding a blank or a quote still names one program: inside the quotes \\, \", ` and $ take a backslash, which
# the entry's own escaping doubles, and % is doubled so that no field code is seen.
install(CODE [[
  set(ktc_exec "${CMAKE_INSTALL_PREFIX}/bin/korrin-tarvine-cloud")
  string(REPLACE "\\" "\\\\\\\\" ktc_exec "${ktc_exec}")
  string(REPLACE "\"" "\\\\\"" ktc_exec "${ktc_exec}")
  string(REPLACE "`" "\\\\`" ktc_exec "${ktc_exec}")
  string(REPLACE "$" "\\\\$" ktc_exec "${ktc_exec}")
  string(REPLACE "%" "%%" ktc_exec "${ktc_exec}")
  set(KTC_LAUNCHER "\"${ktc_exec}\"")
]])
# Written in a folder of the prefix's own: installs of one build into two prefixes may run at the same time.
install(CODE "
  string(MD5 ktc_prefix_key \"\${CMAKE_INSTALL_PREFIX}\")
  set(ktc_entry \"${CMAKE_CURRENT_BINARY_DIR}/desktop-entries/\${ktc_prefix_key}/${KTC_APP_IDENTIFIER}.desktop\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/korrin-tarvine-cloud.desktop.in\" \"\${ktc_entry}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE FILES \"\${ktc_entry}\")")

set(icons ${PROJECT_SOURCE_DIR}/app/icons)
install(FILES ${icons}/32x32.png DESTINATION share/icons/hicolor/32x32/apps RENAME korrin-tarvine-cloud.png)
install(FILES ${icons}/128x128.png DESTINATION share/icons/hicolor/128x128/apps RENAME korrin-tarvine-cloud.png)
install(FILES ${icons}/icon.png DESTINATION share/icons/hicolor/256x256/apps RENAME korrin-tarvine-cloud.png)
