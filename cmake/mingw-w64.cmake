# SPDX-License-Identifier: MIT
# Cross-building for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix); the
# tests run under Wine: the wine launcher (package wine), or wine64 alone, which Debian keeps
# off the PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix) # GoogleTest asks for C too
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(LIBRO_WINE NAMES wine wine64 PATHS /usr/lib/wine)
find_program(LIBRO_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
if(LIBRO_WINE AND LIBRO_WINESERVER)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine-session.sh
                                    ${LIBRO_WINESERVER} ${LIBRO_WINE})
elseif(LIBRO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LIBRO_WINE})
else()
  # libro.exe and the zip build all the same; whatever would run a Windows program says why
  # it cannot.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/no-wine.cmake)
  # Once a configure: not in every check's own project, nor when the file is read again.
  get_property(warned GLOBAL PROPERTY libro_no_wine_warned)
  get_property(checking GLOBAL PROPERTY IN_TRY_COMPILE)
  if(NOT warned AND NOT checking)
    set_property(GLOBAL PROPERTY libro_no_wine_warned TRUE)
    message(WARNING "Wine is missing: libro.exe and the zip build, but the tests cannot run "
                    "(on Debian: apt-get install wine)")
  endif()
endif()
