# Hardening of the optimised builds (the release build and what cpack packs): fortified
# C library calls, stack protector, PIE, read-only relocations and immediate binding, as
# Debian builds its own packages. The flags come from dpkg-buildflags where it exists, so
# they follow the distribution's policy; elsewhere the same flags are named here. Included
# before any target is defined. Debug builds (the tests, under the sanitizers) and the
# fuzz build stay as they are: fortification needs optimisation.
#
# dpkg-buildflags' optimisation and debug choices (-O2, -g) are left out, the build type
# makes them; so is its file prefix map, of whatever directory cmake was started from.

set(NICFLASH_RELEASE_BUILD_TYPES Release RelWithDebInfo MinSizeRel)
if(CMAKE_BUILD_TYPE IN_LIST NICFLASH_RELEASE_BUILD_TYPES AND NOT NICFLASH_SANITIZE AND NOT NICFLASH_FUZZ)
  set(NICFLASH_RELEASE_BUILD ON)
else()
  set(NICFLASH_RELEASE_BUILD OFF)
  return()
endif()

find_program(NICFLASH_DPKG_BUILDFLAGS dpkg-buildflags)
if(NICFLASH_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS CFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${NICFLASH_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
    set(nicflash_hardening_${kind} ${flags})
  endforeach()
  message(STATUS "Hardening flags from dpkg-buildflags (hardening=+all)")
else()
  set(nicflash_hardening_CPPFLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
  set(nicflash_hardening_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(nicflash_hardening_CFLAGS ${nicflash_hardening_CXXFLAGS})
  set(nicflash_hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
  message(STATUS "dpkg-buildflags not found (package dpkg-dev): the hardening flags are named by cmake/hardening.cmake")
endif()

add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${nicflash_hardening_CPPFLAGS};${nicflash_hardening_CXXFLAGS}>"
                    "$<$<COMPILE_LANGUAGE:C>:${nicflash_hardening_CPPFLAGS};${nicflash_hardening_CFLAGS}>")
add_link_options(${nicflash_hardening_LDFLAGS})

# Position independent programs whatever the compiler's default (Debian's already is).
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
