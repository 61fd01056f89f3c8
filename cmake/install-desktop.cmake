# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Install step (run by `cmake --install`): writes the desktop entry with the installed program's
# path and, unless the prefix is already where the desktop looks, registers the entry and the
# icons in the user's own data folder so the desktop's menu shows the program.
# Set by the install rules: VENTOLA_DESKTOP_ENTRY (the entry's source), VENTOLA_BINDIR,
# VENTOLA_DATADIR (relative to the prefix), VENTOLA_ICON_SIZES, VENTOLA_STAGE (a scratch folder
# in the build tree), VENTOLA_REGISTER (ON or OFF).

set(prefix "${CMAKE_INSTALL_PREFIX}")
set(exe "${prefix}/${VENTOLA_BINDIR}/ventola")
if(exe MATCHES "[\r\n]")
  message(FATAL_ERROR "The install folder's path must not hold a line break: ${prefix}")
endif()

# Exec holds a command line: the path goes in double quotes, with ", `, $ and \ escaped inside
# them, % doubled; then, as in every string of the file, each backslash is written twice.
set(arg "${exe}")
string(REPLACE "\\" "\\\\" arg "${arg}")
string(REPLACE "\"" "\\\"" arg "${arg}")
string(REPLACE "`" "\\`" arg "${arg}")
string(REPLACE "$" "\\$" arg "${arg}")
string(REPLACE "%" "%%" arg "${arg}")
set(arg "\"${arg}\"")
string(REPLACE "\\" "\\\\" arg "${arg}")
# TryExec holds a plain path: only the backslashes are doubled.
string(REPLACE "\\" "\\\\" tryexec "${exe}")

file(STRINGS "${VENTOLA_DESKTOP_ENTRY}" lines ENCODING UTF-8)
set(entry "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Exec=")
    set(line "Exec=${arg}")
  elseif(line MATCHES "^TryExec=")
    set(line "TryExec=${tryexec}")
  endif()
  string(APPEND entry "${line}\n")
endforeach()
file(MAKE_DIRECTORY "${VENTOLA_STAGE}")
file(WRITE "${VENTOLA_STAGE}/ventola.desktop" "${entry}")
file(INSTALL "${VENTOLA_STAGE}/ventola.desktop"
     DESTINATION "${prefix}/${VENTOLA_DATADIR}/applications")

# Registration in the user's data folder ($XDG_DATA_HOME, by default ~/.local/share).
if(NOT VENTOLA_REGISTER)
  return()
endif()
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return() # a staged install, for a package: the package puts the files in place
endif()
if(NOT "$ENV{XDG_DATA_HOME}" STREQUAL "")
  set(data_home "$ENV{XDG_DATA_HOME}")
elseif(NOT "$ENV{HOME}" STREQUAL "")
  set(data_home "$ENV{HOME}/.local/share")
else()
  message(STATUS "No HOME: the desktop entry is not registered")
  return()
endif()
set(data_dirs "$ENV{XDG_DATA_DIRS}")
if(data_dirs STREQUAL "")
  set(data_dirs "/usr/local/share:/usr/share")
endif()
string(REPLACE ":" ";" data_dirs "${data_dirs}")
file(REAL_PATH "${prefix}/${VENTOLA_DATADIR}" share)
foreach(dir IN LISTS data_home data_dirs)
  if(IS_DIRECTORY "${dir}")
    file(REAL_PATH "${dir}" dir)
  endif()
  if(dir STREQUAL share)
    message(STATUS "The desktop already looks in ${share}")
    return()
  endif()
endforeach()

file(INSTALL "${VENTOLA_STAGE}/ventola.desktop" DESTINATION "${data_home}/applications")
foreach(size IN LISTS VENTOLA_ICON_SIZES)
  file(INSTALL "${share}/icons/hicolor/${size}x${size}/apps/ventola.png"
       DESTINATION "${data_home}/icons/hicolor/${size}x${size}/apps")
endforeach()
file(INSTALL "${share}/icons/hicolor/scalable/apps/ventola.svg"
     DESTINATION "${data_home}/icons/hicolor/scalable/apps")
# Menus that keep a cache of entries read it again.
find_program(update_desktop_database update-desktop-database)
if(update_desktop_database)
  execute_process(COMMAND "${update_desktop_database}" -q "${data_home}/applications")
endif()
