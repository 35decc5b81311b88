# Run by cpack after it has staged the files (CPACK_PRE_BUILD_SCRIPTS): the
# Debian package keeps canadapter.conf in /etc/hmican/, a conffile that an
# upgrade leaves as the user wrote it; the adapter library looks there after
# its own folder. The tarball keeps it beside the library.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(GLOB_RECURSE staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/canadapter.conf")
  list(FILTER staged INCLUDE REGEX "/lib/hmican/canadapter.conf$")
  foreach(conf ${staged})
    file(MAKE_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/etc/hmican")
    file(RENAME "${conf}" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/etc/hmican/canadapter.conf")
  endforeach()
endif()
