# What a user installs, and the packages made from it.
#
# Windows (the panel layout): one folder holds what the panel runtime loads,
# hmican.dll and canadapter.dll with canadapter.conf beside it, and the tools,
# which find the driver beside themselves; examples/ and doc/ next to it.
#
# Linux: the libraries and the tools in lib/hmican/ (the tools find the driver
# beside their real path, and the driver its adapter through $ORIGIN), the
# tools on PATH through links in bin/, examples and docs under share/.
include(GNUInstallDirs)

if(WIN32)
  set(HMICAN_INSTALL_BIN .)
  set(HMICAN_INSTALL_LIB .)
  set(HMICAN_INSTALL_EXAMPLES examples)
  set(HMICAN_INSTALL_DOC doc)
else()
  set(HMICAN_INSTALL_BIN ${CMAKE_INSTALL_LIBDIR}/hmican)
  set(HMICAN_INSTALL_LIB ${CMAKE_INSTALL_LIBDIR}/hmican)
  set(HMICAN_INSTALL_EXAMPLES ${CMAKE_INSTALL_DATADIR}/hmican/examples)
  set(HMICAN_INSTALL_DOC ${CMAKE_INSTALL_DOCDIR})
endif()

# The programs people run, and the libraries a panel loads.
set(HMICAN_INSTALL_TOOLS hmihost hmisim)
set(HMICAN_INSTALL_LIBS hmican canadapter)

if(NOT WIN32)
  set_target_properties(${HMICAN_INSTALL_LIBS} ${HMICAN_INSTALL_TOOLS} PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

# What the packages ship, and nothing else: `cmake --install` and cpack build
# these targets (not the whole tree with its tests), and scripts/demo.sh
# builds the same ones, so the README's next steps work after the demo.
add_custom_target(hmican_shipped DEPENDS ${HMICAN_INSTALL_LIBS} ${HMICAN_INSTALL_TOOLS})
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(CODE "
  execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${CMAKE_BINARY_DIR}\" --target hmican_shipped
                  RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR \"building what the package ships failed\")
  endif()")
install(TARGETS ${HMICAN_INSTALL_LIBS}
  RUNTIME DESTINATION ${HMICAN_INSTALL_LIB}
  LIBRARY DESTINATION ${HMICAN_INSTALL_LIB})
install(TARGETS ${HMICAN_INSTALL_TOOLS} RUNTIME DESTINATION ${HMICAN_INSTALL_BIN})
if(NOT WIN32)
  foreach(tool ${HMICAN_INSTALL_TOOLS})
    install(CODE "
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(CREATE_LINK ../${HMICAN_INSTALL_BIN}/${tool}
           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${tool}\" SYMBOLIC)")
  endforeach()
endif()
# hmiimport, a Python program: its files in a folder of their own, the
# program on PATH through a link on Linux.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/hmiimport/hmiimport.py DESTINATION ${HMICAN_INSTALL_BIN}/hmiimport)
list(REMOVE_ITEM HMIIMPORT_SOURCES ${PROJECT_SOURCE_DIR}/tools/hmiimport/hmiimport.py)
install(FILES ${HMIIMPORT_SOURCES} DESTINATION ${HMICAN_INSTALL_BIN}/hmiimport)
if(NOT WIN32)
  install(CODE "
    file(CREATE_LINK ../${HMICAN_INSTALL_BIN}/hmiimport/hmiimport.py
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/hmiimport\" SYMBOLIC)")
endif()
# man hmihost (and hmisim) from docs/hmihost.md, the page the tests check
# against the programs.
if(NOT WIN32)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  set(HMICAN_MAN ${CMAKE_BINARY_DIR}/man/hmihost.1)
  add_custom_command(OUTPUT ${HMICAN_MAN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/md2man.py ${PROJECT_SOURCE_DIR}/docs/hmihost.md
            hmihost 1 ${PROJECT_VERSION} > ${HMICAN_MAN}
    COMMAND ${CMAKE_COMMAND} -E echo ".so man1/hmihost.1" > ${CMAKE_BINARY_DIR}/man/hmisim.1
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/hmihost.md ${PROJECT_SOURCE_DIR}/scripts/md2man.py VERBATIM)
  add_custom_target(hmihost_man ALL DEPENDS ${HMICAN_MAN})
  add_dependencies(hmican_shipped hmihost_man)
  install(FILES ${HMICAN_MAN} ${CMAKE_BINARY_DIR}/man/hmisim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# The host interface's C header, for those who write a host.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/include/hmican_host.h DESTINATION include)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/include/hmican_host.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/examples/canadapter.conf DESTINATION ${HMICAN_INSTALL_LIB})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${HMICAN_INSTALL_EXAMPLES}
  PATTERN canadapter.conf EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${HMICAN_INSTALL_DOC})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${HMICAN_INSTALL_DOC})

# Last of the install: on Windows the text files get CRLF line ends.
if(WIN32)
  install(CODE "
    set(CRLF_ROOT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/crlf_text.cmake\")")
endif()

# Packages: a ZIP with the panel layout on Windows; a Debian package and a
# tarball on Linux.
set(CPACK_PACKAGE_NAME hmican)
set(CPACK_PACKAGE_VENDOR "hmican")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CAN communication driver for operator-panel runtimes, with hmihost")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "hmican developers <hmican@localhost>")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  # The Debian package installs under /usr; the tarball stays relocatable.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generator.cmake)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  # canadapter.conf in /etc/hmican/, a conffile (cpack_deb_conf.cmake moves it there).
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/cpack_deb_conf.cmake)
  file(WRITE ${CMAKE_BINARY_DIR}/deb/conffiles "/etc/hmican/canadapter.conf\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/conffiles)
  # python3-canmatrix for hmiimport; the tarball's users install it themselves
  # (docs/install.md; hmiimport says so when canmatrix is missing).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libedit2, python3-canmatrix")
endif()
include(CPack)
