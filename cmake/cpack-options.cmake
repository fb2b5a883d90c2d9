# SPDX-License-Identifier: MIT
# Read by cpack before each package: stops when a tool that the package needs is missing,
# rather than writing a package without it, and sets the time that the package carries.
cmake_policy(SET CMP0109 NEW) # a program is what may be run, not what may be read
set(libro_tools)
if(CPACK_GENERATOR STREQUAL "DEB")
  # Without dpkg-shlibdeps the package would have no Depends. CPack checks for file itself.
  # dpkg-deb comes with dpkg, which dpkg-shlibdeps needs.
  set(libro_tools "dpkg-shlibdeps:dpkg-dev")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(libro_tools "strip-nondeterminism:strip-nondeterminism")
endif()
foreach(tool IN LISTS libro_tools)
  string(REPLACE ":" ";" tool ${tool})
  list(GET tool 0 program)
  list(GET tool 1 package)
  find_program(libro_${program} ${program})
  if(NOT libro_${program})
    message(FATAL_ERROR "${CPACK_GENERATOR} package: ${program} is missing; on Debian: "
                        "apt-get install ${package}")
  endif()
endforeach()

# Before packaging, since strip gives libro.exe this time too.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_LIBRO_SOURCE_DATE_EPOCH})
endif()
