# Compiler and linker flags, per target, so that a parent project's own stay its own.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# Adds to var those of the flags that the compiler (or, with LINK, the linker) accepts.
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

if(MSVC)
  set(libro_warnings /W4 /permissive-)
else()
  # With those of the OpenSSF Compiler Options Hardening Guide that the code is clean with.
  libro_accepted(libro_warnings -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
                 -Wformat=2 -Wimplicit-fallthrough -Wtrampolines
                 -Wbidi-chars=any)
  set(stack_clash -fstack-clash-protection)
  if(MINGW)
    set(stack_clash) # MinGW-w64's GCC 12 crashes on it (in i386_pe_seh_unwind_emit)
  endif()
  libro_accepted(libro_hardening_compile -fstack-protector-strong ${stack_clash}
                 -fcf-protection=full -fPIE)
  libro_accepted(libro_hardening_link LINK -pie LINKER:-z,relro LINKER:-z,now
                 LINKER:-z,noexecstack)
endif()

# C++20, the warnings, and the sanitizers when they are asked for.
function(libro_flags target)
  target_compile_features(${target} PRIVATE cxx_std_20)
  target_compile_options(${target} PRIVATE ${libro_warnings})
  if(MINGW)
    # One file to copy or run: no DLL of the compiler's runtime beside it.
    target_link_options(${target} PRIVATE -static)
  endif()
  if(LIBRO_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined
                                             -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# The guide's hardening for Release builds with GCC and Clang.
function(libro_hardening target)
  if(MSVC)
    return()
  endif()
  set(release "$<CONFIG:Release>")
  target_compile_options(${target} PRIVATE
    "$<${release}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3;-D_GLIBCXX_ASSERTIONS>"
    "$<${release}:${libro_hardening_compile}>")
  # The compiler's flags too, for what they need linked in: MinGW-w64's stack protector and
  # fortified functions come from libssp.
  target_link_options(${target} PRIVATE
    "$<${release}:${libro_hardening_compile}>" "$<${release}:${libro_hardening_link}>")
endfunction()
