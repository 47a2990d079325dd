# SPDX-License-Identifier: MIT
# Completes the staged tree of the Debian package the way Debian's policy
# asks, after CPack has installed into it and before it packs it: the
# program stripped as dh_strip strips it, the copyright file and the
# compressed changelog in /usr/share/doc/korvast/, and the manual pages
# compressed. gzip -n leaves out names and times, so the same tree packs into
# the same bytes.
set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${usr}/share/doc/${CPACK_PACKAGE_NAME})

# Copies a file into the staged tree, readable by all and writable by root.
function(stage_file from to)
  get_filename_component(folder ${to} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  configure_file(${from} ${to} COPYONLY)
  file(CHMOD ${to} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

function(compress path)
  execute_process(COMMAND gzip -9nf ${path} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The symbols, the debugging sections and the compilers' notes go.
execute_process(COMMAND strip --remove-section=.comment --remove-section=.note ${usr}/${CPACK_KORVAST_PROGRAM}
                COMMAND_ERROR_IS_FATAL ANY)
stage_file(${CPACK_KORVAST_COPYRIGHT} ${doc}/copyright)
stage_file(${CPACK_KORVAST_CHANGELOG} ${doc}/changelog)
compress(${doc}/changelog)
file(GLOB pages ${usr}/share/man/man*/*.[0-9])
if(NOT pages)
  message(FATAL_ERROR "debian-stage: no manual page under ${usr}/share/man")
endif()
foreach(page ${pages})
  compress(${page})
endforeach()
