# What is installed, and the packages made of it: cpack -G DEB, or cpack -G ZIP for Windows.
include(GNUInstallDirs)

if(WIN32)
  # The zip: libro.exe, the README and the license, side by side.
  install(TARGETS libro RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  install(TARGETS libro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compiler's name and version is no use in an installed binary.
  if(CMAKE_STRIP)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/libro\")")
  endif()

  # The manual pages, English and Italian, and the Debian changelog, compressed as Debian
  # wants them: no name or time stamp in the gzip header.
  configure_file(doc/libro.1 libro.1 @ONLY)
  configure_file(doc/libro.it.1 it/libro.1 @ONLY)
  set(compressed)
  foreach(page libro.1 it/libro.1 changelog)
    if(page STREQUAL changelog)
      configure_file(doc/changelog changelog COPYONLY)
    endif()
    add_custom_command(OUTPUT ${page}.gz COMMAND gzip -9nkf ${page}
                       DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${page})
    list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  endforeach()
  add_custom_target(libro_docs ALL DEPENDS ${compressed})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/libro.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/it/libro.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/it/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz doc/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES doc/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME libro)
endif()

set(CPACK_PACKAGE_VENDOR "The libro project")
set(CPACK_PACKAGE_CONTACT "The libro project <libro@project.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "enter the data of one book and print the record")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME libro-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "libro asks at the console, in Italian, for the ISBN, title, author, publisher,
price and number of pages of one book, checks every entry against its field's
rule, silently asks again until the entry is acceptable, then prints the
record. It works the same typed at a terminal or with a file piped in.")
endif()
include(CPack)
