# SPDX-License-Identifier: MIT
# What is installed, and the packages made of it: cpack -G DEB, or cpack -G ZIP for Windows.
# A plain `cmake --install` puts the program, its manual pages and its license under the
# prefix; the Debian files (copyright in Debian's format, changelog, lintian override) go into
# the .deb only.
include(GNUInstallDirs)

# doc/changelog's top entry, read here so that a source archive builds with no Debian tool:
# its version, and its date in seconds since 1970.
file(STRINGS ${PROJECT_SOURCE_DIR}/doc/changelog libro_changelog REGEX "^(libro \\(| -- )")
list(GET libro_changelog 0 libro_changelog_version)
string(REGEX REPLACE "^libro \\(([^)]*)\\).*" "\\1" libro_changelog_version
                     "${libro_changelog_version}")
if(NOT libro_changelog_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "doc/changelog's top entry is version ${libro_changelog_version}, "
                      "CMakeLists.txt's project() is version ${PROJECT_VERSION}: add an entry "
                      "for ${PROJECT_VERSION} at the top of doc/changelog")
endif()
list(GET libro_changelog 1 libro_trailer)
set(libro_day "([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])")
set(libro_time "([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])")
if(NOT libro_trailer MATCHES "  [A-Z][a-z][a-z], ${libro_day} ${libro_time}$")
  message(FATAL_ERROR "doc/changelog: the top entry's last line ends in no date such as "
                      "\"Tue, 22 Dec 2026 12:00:00 +0000\": ${libro_trailer}")
endif()
set(libro_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND libro_months ${CMAKE_MATCH_2} libro_month)
# Days since 1970-01-01 in the Gregorian calendar, counting the year from March so that a leap
# day comes last. math() reads 08 as 8.
set(libro_year ${CMAKE_MATCH_3})
if(libro_month LESS 2)
  math(EXPR libro_year "${libro_year} - 1")
endif()
math(EXPR libro_days "${libro_year} * 365 + ${libro_year} / 4 - ${libro_year} / 100
                      + ${libro_year} / 400 + (153 * ((${libro_month} + 10) % 12) + 2) / 5
                      + ${CMAKE_MATCH_1} - 719469")
math(EXPR libro_changelog_epoch "${libro_days} * 86400 + ${CMAKE_MATCH_4} * 3600
                                 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}
                                 - ${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")

# The time that the packages and the manual pages carry, so that two builds of one source
# agree: SOURCE_DATE_EPOCH, else the last commit's, else the changelog's top entry's.
set(LIBRO_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
set(libro_date_from "SOURCE_DATE_EPOCH")
# The source's own repository only, not one that a copy of it happens to sit in.
if(LIBRO_SOURCE_DATE_EPOCH STREQUAL "" AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  find_program(LIBRO_GIT git)
  mark_as_advanced(LIBRO_GIT)
  if(LIBRO_GIT)
    execute_process(COMMAND ${LIBRO_GIT} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE LIBRO_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_VARIABLE error RESULT_VARIABLE failed)
    set(libro_date_from "the last commit")
    if(failed)
      message(WARNING "git log failed, the date is doc/changelog's instead of the last "
                      "commit's: ${error}")
    endif()
    # A new commit configures again.
    execute_process(COMMAND ${LIBRO_GIT} rev-parse --path-format=absolute --git-path logs/HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE log
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(EXISTS "${log}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${log})
    endif()
  endif()
endif()
if(LIBRO_SOURCE_DATE_EPOCH STREQUAL "")
  set(LIBRO_SOURCE_DATE_EPOCH ${libro_changelog_epoch})
  set(libro_date_from "doc/changelog's top entry")
  if(EXISTS ${PROJECT_SOURCE_DIR}/.git AND NOT LIBRO_GIT)
    string(APPEND libro_date_from "; for the last commit's, apt-get install git")
  endif()
endif()
# string(TIMESTAMP) reads it, and so may whatever else configuring runs.
set(ENV{SOURCE_DATE_EPOCH} ${LIBRO_SOURCE_DATE_EPOCH})
string(TIMESTAMP LIBRO_DATE "%Y-%m-%d" UTC)
message(STATUS "Date of the manual pages and the packages: ${LIBRO_DATE}, from ${libro_date_from}")

if(WIN32)
  # The zip: libro.exe, its users' guides and a record to try it on, side by side, with Windows'
  # line ends; nothing about building it.
  install(TARGETS libro RUNTIME DESTINATION .)
  foreach(text doc/README.txt LICENSE doc/LEGGIMI.txt doc/esempio.txt)
    get_filename_component(name ${text} NAME_WE)
    configure_file(${text} crlf/${name}.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/crlf/${name}.txt DESTINATION .)
  endforeach()
else()
  install(TARGETS libro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  # The compiler's name and version is no use in an installed binary.
  if(CMAKE_STRIP)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/libro\")"
            COMPONENT program)
  endif()

  # The manual pages, English and Italian, and the Debian changelog, compressed as Debian
  # wants them: no name or time stamp in the gzip header.
  configure_file(doc/libro.1 libro.1 @ONLY)
  configure_file(doc/libro.it.1 it/libro.1 @ONLY)
  configure_file(doc/changelog changelog COPYONLY)
  set(compressed)
  foreach(page libro.1 it/libro.1 changelog)
    add_custom_command(OUTPUT ${page}.gz COMMAND gzip -9nkf ${page}
                       DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${page})
    list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  endforeach()
  add_custom_target(libro_docs ALL DEPENDS ${compressed})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/libro.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT program)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/it/libro.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/it/man1 COMPONENT program)

  # Debian wants the license in the copyright file, and no other copy of it.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz doc/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES doc/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME libro COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_VENDOR "The libro project")
set(CPACK_PACKAGE_CONTACT "The libro project <libro@project.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "enter the data of one book and print the record")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Checks the tools and fixes the time before packaging; makes the package reproducible after.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)
set(CPACK_LIBRO_SOURCE_DATE_EPOCH ${LIBRO_SOURCE_DATE_EPOCH})
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME libro-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  # One package of the program and the Debian files, without the plain copy of the license.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL program debian)
  set(CPACK_DEBIAN_PACKAGE_NAME libro)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A terminal's line discipline has no arrow keys or history; rlwrap gives them.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS rlwrap)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "libro asks at the console, in Italian, for the ISBN, title, author, publisher,
price and number of pages of one book, checks every entry against its field's
rule, silently asks again until the entry is acceptable, then prints the
record. It works the same typed at a terminal or with a file piped in.")
endif()
include(CPack)
