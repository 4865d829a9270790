# The generated files of the Ansible collection in deploy/ansible: galaxy.yml, whose
# version is the newest release of changelogs/changelog.yaml (named there only), and
# COPYING, the package's copyright file.
set(NICFLASH_COLLECTION_SOURCE ${PROJECT_SOURCE_DIR}/deploy/ansible)
set(NICFLASH_COLLECTION_GENERATED ${PROJECT_BINARY_DIR}/ansible-collection)
set(NICFLASH_COLLECTION_INSTALL_DIR
    ${CMAKE_INSTALL_DATADIR}/ansible/collections/ansible_collections/nicflash/fleet)

file(STRINGS ${NICFLASH_COLLECTION_SOURCE}/changelogs/changelog.yaml nicflash_releases
     REGEX "^  [0-9]+\\.[0-9]+\\.[0-9]+:$")
set(NICFLASH_COLLECTION_VERSION "")
foreach(nicflash_release IN LISTS nicflash_releases)
  string(STRIP "${nicflash_release}" nicflash_release)
  string(REPLACE ":" "" nicflash_release "${nicflash_release}")
  if(NICFLASH_COLLECTION_VERSION STREQUAL "" OR nicflash_release VERSION_GREATER NICFLASH_COLLECTION_VERSION)
    set(NICFLASH_COLLECTION_VERSION ${nicflash_release})
  endif()
endforeach()
if(NICFLASH_COLLECTION_VERSION STREQUAL "")
  message(FATAL_ERROR "no release in ${NICFLASH_COLLECTION_SOURCE}/changelogs/changelog.yaml")
endif()
configure_file(${NICFLASH_COLLECTION_SOURCE}/galaxy.yml.in ${NICFLASH_COLLECTION_GENERATED}/galaxy.yml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/docs/copyright ${NICFLASH_COLLECTION_GENERATED}/COPYING COPYONLY)
