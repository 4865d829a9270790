# Packages made by cpack from the install tree: a .deb (the tree under /usr) and a
# .tar.gz of the same tree under one top directory. Included after every install rule.

set(NICFLASH_PACKAGE_MAINTAINER "nicflash maintainers <nicflash-maintainers@example.org>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")

install(FILES docs/copyright docs/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian wants the man page and the changelog compressed; cpack sets NICFLASH_PACKAGING
# (below), a plain `cmake --install` leaves them as they are.
install(CODE [[
  if(NICFLASH_PACKAGING)
    set(nicflash_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    file(GLOB nicflash_compressed "${nicflash_root}/share/man/man8/*.8" "${nicflash_root}/share/doc/nicflash/changelog")
    foreach(nicflash_file IN LISTS nicflash_compressed)
      execute_process(COMMAND gzip -9nf "${nicflash_file}" RESULT_VARIABLE nicflash_failed)
      if(nicflash_failed)
        message(FATAL_ERROR "gzip ${nicflash_file} failed")
      endif()
    endforeach()
  endif()
]])

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_CUSTOM_INSTALL_VARIABLES "NICFLASH_PACKAGING=ON")
set(CPACK_PACKAGE_NAME nicflash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "nicflash maintainers")
set(CPACK_PACKAGE_CONTACT "${NICFLASH_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update tool for Korvane Vantrel II Ethernet adapters")
set(CPACK_PACKAGE_DESCRIPTION
    "nicflash updates the firmware of every Korvane Vantrel II Ethernet adapter\n"
    "of a server from an update package directory. It drives the adapter maker's\n"
    "flash tool and management library, keeps an update log and a JSON results\n"
    "file under /var/log/Veskor_Support, and ends with an exit status that a\n"
    "fleet tool can act on.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_FILE_NAME "nicflash-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NICFLASH_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The .deb installs under /usr (its default prefix), the .tar.gz holds the tree
# relative to the prefix. The C library dependency is measured from the binaries' symbol
# versions, when cpack runs (cmake/deb-depends.cmake.in).
find_program(NICFLASH_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NICFLASH_DPKG_SHLIBDEPS)
  configure_file(cmake/deb-depends.cmake.in ${CMAKE_BINARY_DIR}/deb-depends.cmake.genex @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/deb-depends.cmake INPUT ${CMAKE_BINARY_DIR}/deb-depends.cmake.genex)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/deb-depends.cmake)
else()
  message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): the .deb gets no C library dependency")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
