# SPDX-License-Identifier: MIT
# Read by cpack before each package: stops when a tool that the package needs is missing,
# rather than writing a package without it.
cmake_policy(SET CMP0109 NEW) # a program is what may be run, not what may be read
set(libro_tool)
if(CPACK_GENERATOR STREQUAL "DEB")
  # Without it the package would have no Depends. CPack checks for file itself.
  set(libro_tool dpkg-shlibdeps)
  set(libro_package dpkg-dev)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(libro_tool strip-nondeterminism)
  set(libro_package strip-nondeterminism)
endif()
if(libro_tool)
  find_program(libro_${libro_tool} ${libro_tool})
  if(NOT libro_${libro_tool})
    message(FATAL_ERROR "${CPACK_GENERATOR} package: ${libro_tool} is missing; on Debian: "
                        "apt-get install ${libro_package}")
  endif()
endif()
