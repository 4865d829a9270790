# Two builds of the same commit give the same bytes, wherever their trees are.
#
# Every date the build writes (the man pages' dates, the file times in the packages) is
# one time, NICFLASH_SOURCE_DATE_EPOCH: SOURCE_DATE_EPOCH from the environment when set,
# else the time of the source tree's last commit, else the date of the newest
# docs/changelog entry (a tree exported without its history). The release build maps
# its source and build directories to "." in everything it compiles. Included after
# cmake/hardening.cmake and before any target is defined.

if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: $ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(NICFLASH_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  set(nicflash_epoch_from "SOURCE_DATE_EPOCH")
else()
  set(NICFLASH_SOURCE_DATE_EPOCH "")
  # Only the tree's own history counts, not that of a checkout it was unpacked into.
  find_program(NICFLASH_GIT git)
  if(NICFLASH_GIT)
    execute_process(COMMAND ${NICFLASH_GIT} rev-parse --show-toplevel
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE nicflash_git_top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE nicflash_git_failed)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" nicflash_source_real)
    if(NOT nicflash_git_failed AND nicflash_git_top STREQUAL nicflash_source_real)
      execute_process(COMMAND ${NICFLASH_GIT} log -1 --format=%ct
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE nicflash_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(nicflash_commit_time MATCHES "^[0-9]+$")
        set(NICFLASH_SOURCE_DATE_EPOCH ${nicflash_commit_time})
        set(nicflash_epoch_from "the last commit")
        # A new commit or checkout configures again, so that the dates follow it.
        execute_process(COMMAND ${NICFLASH_GIT} rev-parse --path-format=absolute --git-path logs/HEAD
          WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
          OUTPUT_VARIABLE nicflash_git_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(EXISTS "${nicflash_git_log}")
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${nicflash_git_log}")
        endif()
      endif()
    endif()
  endif()
  if(NICFLASH_SOURCE_DATE_EPOCH STREQUAL "")
    # The newest entry is the first; its trailer line ends with its date.
    file(STRINGS ${PROJECT_SOURCE_DIR}/docs/changelog nicflash_trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ -- .*>  " "" nicflash_changelog_date "${nicflash_trailer}")
    execute_process(COMMAND date -u -d "${nicflash_changelog_date}" +%s
      OUTPUT_VARIABLE NICFLASH_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE nicflash_date_failed)
    if(nicflash_date_failed OR NOT NICFLASH_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
      message(FATAL_ERROR "No build date: no SOURCE_DATE_EPOCH, no git history, and docs/changelog's "
                          "newest entry has no date that date(1) reads: [${nicflash_changelog_date}]")
    endif()
    set(nicflash_epoch_from "the newest docs/changelog entry")
  endif()
endif()
message(STATUS "Build date ${NICFLASH_SOURCE_DATE_EPOCH} (from ${nicflash_epoch_from})")

if(NICFLASH_RELEASE_BUILD)
  # The build tree last: it may lie inside the source tree, and the last map given is
  # tried first.
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()

# Rewritten only when the date changes: what is dated by it depends on this file.
set(NICFLASH_SOURCE_DATE_EPOCH_FILE ${PROJECT_BINARY_DIR}/source-date-epoch)
file(CONFIGURE OUTPUT ${NICFLASH_SOURCE_DATE_EPOCH_FILE} CONTENT "${NICFLASH_SOURCE_DATE_EPOCH}\n")
