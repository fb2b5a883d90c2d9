# SPDX-License-Identifier: MIT
# Cross-building for another Linux CPU with Debian's cross compiler for the triple in
# LIBRO_TRIPLE (g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf, g++-i686-linux-gnu,
# g++-s390x-linux-gnu), linked -static so that qemu-user-static runs the programs with no
# sysroot: cmake -DLIBRO_TRIPLE=s390x-linux-gnu --toolchain cmake/linux-cross.cmake ...
if(NOT LIBRO_TRIPLE)
  message(FATAL_ERROR "Set LIBRO_TRIPLE to the cross compiler's triple, e.g. aarch64-linux-gnu")
endif()
# The checks' own projects read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LIBRO_TRIPLE)

string(REGEX MATCH "^[^-]+" cpu "${LIBRO_TRIPLE}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
set(CMAKE_C_COMPILER ${LIBRO_TRIPLE}-gcc) # GoogleTest asks for C too
set(CMAKE_CXX_COMPILER ${LIBRO_TRIPLE}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_FIND_ROOT_PATH /usr/${LIBRO_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu's names for the CPUs.
set(qemu ${cpu})
if(cpu MATCHES "^i[3-6]86$")
  set(qemu i386)
elseif(cpu MATCHES "^arm")
  set(qemu arm)
endif()
find_program(LIBRO_QEMU qemu-${qemu}-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${LIBRO_QEMU})
