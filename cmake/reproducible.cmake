# SPDX-License-Identifier: MIT
# Run by cpack after it wrote a package: makes the package the same bytes whoever builds it,
# wherever and whenever, under any umask. Every file and folder gets the time SOURCE_DATE_EPOCH
# (which cmake/cpack-options.cmake sets), root as owner, mode 755 or 644, and a fixed order.
# The zip gets its checksum beside it.
set(epoch $ENV{SOURCE_DATE_EPOCH})

function(libro_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: ${failed}")
  endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    # Built again by dpkg-deb from the files CPack's one holds: dpkg-deb sorts them, takes the
    # owner from --root-owner-group and clamps the times to SOURCE_DATE_EPOCH.
    set(tree ${CPACK_TOPLEVEL_DIRECTORY}/reproducible-deb)
    file(REMOVE_RECURSE ${tree})
    libro_run(dpkg-deb --raw-extract ${package} ${tree})
    libro_run(find ${tree} -type d -exec chmod 0755 {} +)
    libro_run(find ${tree} -type f -perm /111 -exec chmod 0755 {} +)
    libro_run(find ${tree} -type f ! -perm /111 -exec chmod 0644 {} +)
    # Older files would keep their times, which clamping leaves alone.
    libro_run(find ${tree} -exec touch -h -d @${epoch} {} +)
    libro_run(dpkg-deb --root-owner-group -Zxz --build ${tree} ${package})
    file(REMOVE_RECURSE ${tree})
  elseif(package MATCHES "\\.zip$")
    libro_run(strip-nondeterminism --type zip --timestamp ${epoch} ${package})
    # Beside the zip, its SHA-256 as sha256sum writes it, so that sha256sum -c checks it: of
    # the bytes made reproducible, where cpack then copies the zip.
    file(SHA256 ${package} hash)
    get_filename_component(name ${package} NAME)
    file(WRITE ${CPACK_OUTPUT_FILE_PREFIX}/${name}.sha256 "${hash}  ${name}\n")
  endif()
endforeach()
