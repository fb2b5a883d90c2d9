# SPDX-License-Identifier: MIT
# Compiler and linker flags, per target, so that a parent project's own stay its own.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

# A flag that the compiler lacks is no failure: the probes' results are in CMakeCache.txt.
set(CMAKE_REQUIRED_QUIET ON)

# Adds to var those of the flags that the compiler (or, with LINK, the linker) accepts. Only
# for flags that some supported compiler lacks: the others are written out.
function(libro_accepted var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "LINK" "" "")
  set(accepted)
  foreach(flag IN LISTS arg_UNPARSED_ARGUMENTS)
    string(MAKE_C_IDENTIFIER "libro_has${flag}" has)
    if(arg_LINK)
      check_linker_flag(CXX "${flag}" ${has})
    else()
      check_cxx_compiler_flag("${flag}" ${has})
    endif()
    if(${has})
      list(APPEND accepted "${flag}")
    endif()
  endforeach()
  set(${var} "${accepted}" PARENT_SCOPE)
endfunction()

# One file to copy or run on Windows: no DLL of the compiler's runtime beside it.
set(libro_link)
if(MINGW)
  set(libro_link -static)
endif()

check_pie_supported(OUTPUT_VARIABLE pie_log LANGUAGES CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(STATUS "No position-independent executable: ${pie_log}")
endif()

if(MSVC)
  set(libro_warnings /W4 /permissive-)
  set(libro_werror /WX)
else()
  # With those of the OpenSSF Compiler Options Hardening Guide that the code is clean with.
  set(libro_warnings -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                     -Wformat=2 -Wimplicit-fallthrough)
  libro_accepted(accepted -Wtrampolines -Wbidi-chars=any) # GCC's; the second from GCC 12
  list(APPEND libro_warnings ${accepted})
  set(libro_werror -Werror)

  set(libro_hardening_compile -fstack-protector-strong)
  if(NOT MINGW) # MinGW-w64's GCC 12 crashes on it (in i386_pe_seh_unwind_emit)
    list(APPEND libro_hardening_compile -fstack-clash-protection)
  endif()
  # Control-flow protection: ARM's on AArch64 (where clang takes it on any CPU, unused), else
  # x86's.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)")
    libro_accepted(accepted -mbranch-protection=standard)
  else()
    libro_accepted(accepted -fcf-protection=full)
  endif()
  list(APPEND libro_hardening_compile ${accepted})
  # ELF's; PE linkers have none of them.
  libro_accepted(libro_hardening_link LINK LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)

  # glibc before GCC 12 warns that level 3 is taken as 2.
  set(libro_fortify 3)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 12)
    set(libro_fortify 2)
  endif()
  set(libro_assertions -D_GLIBCXX_ASSERTIONS
                       -D_LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_FAST)
  # libc++ 18 replaced its assertions with hardening modes, and warns at the old macro.
  set(CMAKE_REQUIRED_FLAGS -std=c++20)
  check_cxx_source_compiles([[
    #include <version>
    #if !defined(_LIBCPP_VERSION) || _LIBCPP_VERSION >= 180000
    #error not a libc++ before 18
    #endif
    int main() {}]] libro_old_libcxx)
  unset(CMAKE_REQUIRED_FLAGS)
  if(libro_old_libcxx)
    list(APPEND libro_assertions -D_LIBCPP_ENABLE_ASSERTIONS=1)
  endif()
endif()

# C++20 without extensions, the warnings (errors with LIBRO_WERROR), and the sanitizers when
# they are asked for.
function(libro_flags target)
  target_compile_features(${target} PRIVATE cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE ${libro_warnings})
  if(LIBRO_WERROR)
    target_compile_options(${target} PRIVATE ${libro_werror})
  endif()
  target_link_options(${target} PRIVATE ${libro_link})
  if(LIBRO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined
                                             -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# A position-independent executable, and the guide's hardening with GCC and Clang in every
# optimised configuration (_FORTIFY_SOURCE needs the optimiser).
function(libro_hardening target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(MSVC)
    return()
  endif()
  set(optimised "$<AND:$<BOOL:$<CONFIG>>,$<NOT:$<CONFIG:Debug>>>")
  target_compile_options(${target} PRIVATE
    "$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${libro_fortify};${libro_assertions}>"
    "$<${optimised}:${libro_hardening_compile}>")
  # The compiler's flags too, for what they need linked in: MinGW-w64's stack protector and
  # fortified functions come from libssp.
  target_link_options(${target} PRIVATE
    "$<${optimised}:${libro_hardening_compile}>" "$<${optimised}:${libro_hardening_link}>")
endfunction()

# Neither the source nor the build folder ends up in the binary, whatever the build type.
function(libro_reproducible target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                                             -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  endif()
endfunction()
