# Packages made by cpack from the install tree, one build for all: a .deb for each
# install component (the tree under /usr) and one .tar.gz of the whole tree under one top
# directory. Included after every install rule.
#
#   component  package           holds
#   nicflash   nicflash          the tool, its man page, README, results schema
#   preview    nicflash-preview  nicflash-preview, its man page, the simulated tool and
#                                library in libexec/nicflash
#   ansible    nicflash-ansible  the Ansible content (architecture independent)

set(NICFLASH_PACKAGE_MAINTAINER "nicflash maintainers <nicflash-maintainers@example.org>"
    CACHE STRING "Maintainer field of the Debian packages: name <address>")

# The Debian revision is the newest docs/changelog entry's: "nicflash (<version>-<N>) ...".
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/changelog nicflash_changelog_head LIMIT_COUNT 1)
if(NOT nicflash_changelog_head MATCHES "^nicflash \\(([0-9.]+)-([0-9]+)\\) ")
  message(FATAL_ERROR "docs/changelog: the first line names no version <upstream>-<revision>: ${nicflash_changelog_head}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "docs/changelog's newest entry is for ${CMAKE_MATCH_1}, the program is ${PROJECT_VERSION}")
endif()
set(NICFLASH_DEBIAN_REVISION ${CMAKE_MATCH_2})
# The revision whose packages took the preview and the Ansible content out of the nicflash
# package: older nicflash packages hold their files.
set(NICFLASH_SPLIT_VERSION "${PROJECT_VERSION}-2")

set(NICFLASH_PACKAGE_COMPONENTS nicflash preview ansible)
set(nicflash_package_of_nicflash nicflash)
set(nicflash_package_of_preview nicflash-preview)
set(nicflash_package_of_ansible nicflash-ansible)

# Each package's own copyright and changelog (Debian: /usr/share/doc/<package>/). The
# changelog and the man pages are compressed as Debian wants when cpack installs
# (NICFLASH_PACKAGING, below); a plain `cmake --install` leaves them as they are. Each
# component's staging tree holds only its own files, so the code looks at whatever is
# there; for the tarball, with every component in one tree, the first pass does it all.
foreach(component IN LISTS NICFLASH_PACKAGE_COMPONENTS)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${nicflash_package_of_${component}})
  install(FILES docs/copyright DESTINATION ${doc_dir} COMPONENT ${component})
  install(FILES docs/changelog DESTINATION ${doc_dir} RENAME changelog.Debian COMPONENT ${component})
  install(CODE [[
    if(NICFLASH_PACKAGING)
      set(nicflash_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
      file(GLOB nicflash_compressed "${nicflash_root}/share/man/man8/*.8" "${nicflash_root}/share/man/man1/*.1"
           "${nicflash_root}/share/doc/*/changelog.Debian")
      foreach(nicflash_file IN LISTS nicflash_compressed)
        execute_process(COMMAND gzip -9nf "${nicflash_file}" RESULT_VARIABLE nicflash_failed)
        if(nicflash_failed)
          message(FATAL_ERROR "gzip ${nicflash_file} failed")
        endif()
      endforeach()
    endif()
  ]] COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_CUSTOM_INSTALL_VARIABLES "NICFLASH_PACKAGING=ON")
set(CPACK_PACKAGE_NAME nicflash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "nicflash maintainers")
set(CPACK_PACKAGE_CONTACT "${NICFLASH_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_FILE_NAME "nicflash-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_COMPONENTS_ALL ${NICFLASH_PACKAGE_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NICFLASH_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NICFLASH_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
foreach(component IN LISTS NICFLASH_PACKAGE_COMPONENTS)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${nicflash_package_of_${component}})
endforeach()

# The first line of each description is the package's summary (cpack would put
# CPACK_PACKAGE_DESCRIPTION_SUMMARY before it, were that set).
set(CPACK_COMPONENT_NICFLASH_DESCRIPTION
    "firmware update tool for Korvane Vantrel II Ethernet adapters\n"
    "nicflash updates the firmware of every Korvane Vantrel II Ethernet adapter\n"
    "of a server from an update package directory. It drives the adapter maker's\n"
    "flash tool and management library, keeps an update log and a JSON results\n"
    "file under /var/log/Veskor_Support, and ends with an exit status that a\n"
    "fleet tool can act on.")
set(CPACK_COMPONENT_PREVIEW_DESCRIPTION
    "trial of a nicflash update package against a fleet's version reports\n"
    "nicflash-preview runs an update package's nicflash against one simulated\n"
    "machine per host, built from the hosts' version reports, in a sandbox, and\n"
    "reports per host and adapter what the run would do and which files the\n"
    "package lacks. It brings the simulated flash tool and management library it\n"
    "runs, which never touch hardware.")
set(CPACK_COMPONENT_ANSIBLE_DESCRIPTION
    "Ansible content to roll nicflash update packages out over a fleet\n"
    "The role and playbooks run nicflash on each host in batches, judge every\n"
    "host by its results file, reboot where a run asks for it, and report the\n"
    "firmware versions of a fleet. Prometheus alert rules over the metrics that\n"
    "nicflash writes come with them.")
foreach(component IN LISTS NICFLASH_PACKAGE_COMPONENTS)
  string(TOUPPER ${component} upper)
  string(JOIN "" CPACK_COMPONENT_${upper}_DESCRIPTION ${CPACK_COMPONENT_${upper}_DESCRIPTION})
endforeach()

set(CPACK_DEBIAN_PREVIEW_PACKAGE_REPLACES "nicflash (<< ${NICFLASH_SPLIT_VERSION})")
set(CPACK_DEBIAN_PREVIEW_PACKAGE_BREAKS "nicflash (<< ${NICFLASH_SPLIT_VERSION})")
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_REPLACES "nicflash (<< ${NICFLASH_SPLIT_VERSION})")
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_BREAKS "nicflash (<< ${NICFLASH_SPLIT_VERSION})")
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_RECOMMENDS "ansible-core, nicflash-preview")
# nicflash-package sign runs minisign; nothing else needs it.
set(CPACK_DEBIAN_NICFLASH_PACKAGE_SUGGESTS "minisign")
# nicflash-ansible's only maintainer script takes the collection's byte-code caches with it.
set(CPACK_DEBIAN_ANSIBLE_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/deb/nicflash-ansible/prerm)

# The binaries of each package, for its C library dependency (measured when cpack runs,
# cmake/cpack-project.cmake.in); what a package needs besides goes after it.
set(nicflash_binaries_nicflash nicflash)
if(TARGET nicflash-history)
  list(APPEND nicflash_binaries_nicflash nicflash-history)
endif()
if(TARGET nicflash-package)
  list(APPEND nicflash_binaries_nicflash nicflash-package)
endif()
set(nicflash_binaries_preview nicflash-preview vtrflsh2_sim zvmapi_sim)
# The sandboxes bind the stash of package files by descriptor (--ro-bind-fd, from 0.12).
set(nicflash_extra_depends_preview "bubblewrap (>= 0.12.0)")
find_program(NICFLASH_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(NICFLASH_DEB_DEPENDS "")
if(NICFLASH_DPKG_SHLIBDEPS)
  foreach(component nicflash preview)
    string(TOUPPER ${component} upper)
    set(files "")
    foreach(target IN LISTS nicflash_binaries_${component})
      string(APPEND files " \"$<TARGET_FILE:${target}>\"")
    endforeach()
    string(APPEND NICFLASH_DEB_DEPENDS
           "  nicflash_shlibs_depends(${upper} \"${nicflash_extra_depends_${component}}\"${files})\n")
  endforeach()
endif()
# Packages are complete or not made: cpack refuses (cmake/cpack-project.cmake.in) what a
# plain build goes on without.
set(NICFLASH_PACKAGES_LACK "")
if(NOT NICFLASH_SCDOC)
  list(APPEND NICFLASH_PACKAGES_LACK "scdoc (package scdoc): the packages would have no man pages")
endif()
if(NOT NICFLASH_DPKG_SHLIBDEPS)
  list(APPEND NICFLASH_PACKAGES_LACK "dpkg-shlibdeps (package dpkg-dev): the .deb files would have no Depends")
endif()
if(NICFLASH_PACKAGES_LACK)
  string(REPLACE ";" "; " nicflash_lack "${NICFLASH_PACKAGES_LACK}")
  message(STATUS "Not found: ${nicflash_lack}. The build goes on; cpack refuses to make packages.")
endif()
configure_file(cmake/cpack-project.cmake.in ${CMAKE_BINARY_DIR}/cpack-project.cmake.genex @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/cpack-project.cmake INPUT ${CMAKE_BINARY_DIR}/cpack-project.cmake.genex)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-project.cmake)

include(CPack)
