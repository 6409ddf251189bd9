# The Debian package made by `cpack -G DEB` from a build directory: the same
# files as `cmake --install`, under the prefix the program was built for.
# Its fields and maintainer scripts come from the source package in debian/,
# so that it and `dpkg-buildpackage` build the same binary package.
set(ORVEX_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/debian)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${ORVEX_DEBIAN_DIR}/control ${ORVEX_DEBIAN_DIR}/postinst ${ORVEX_DEBIAN_DIR}/prerm)

# Sets VAR to the value of FIELD in debian/control (continuation lines joined
# with newlines, their leading blank removed).
function(orvex_control_field field var)
  file(STRINGS ${ORVEX_DEBIAN_DIR}/control lines)
  set(value "")
  set(inside FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^${field}: *(.*)$")
      set(value "${CMAKE_MATCH_1}")
      set(inside TRUE)
    elseif(inside AND line MATCHES "^ (.*)$")
      string(APPEND value "\n${CMAKE_MATCH_1}")
    else()
      set(inside FALSE)
    endif()
  endforeach()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

set(CPACK_PACKAGE_NAME orvex)
set(CPACK_PACKAGE_VENDOR "Orvex developers")
orvex_control_field(Maintainer CPACK_PACKAGE_CONTACT)
orvex_control_field(Description ORVEX_DESCRIPTION)
string(FIND "${ORVEX_DESCRIPTION}" "\n" summary_end)
string(SUBSTRING "${ORVEX_DESCRIPTION}" 0 ${summary_end} CPACK_PACKAGE_DESCRIPTION_SUMMARY)
math(EXPR body_start "${summary_end} + 1")
string(SUBSTRING "${ORVEX_DESCRIPTION}" ${body_start} -1 CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)

# The compiled-in data directory names the installed location, so the
# package keeps the build's prefix instead of the generator's own default,
# and absolute destinations (the data directory) are staged under DESTDIR.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_SET_DESTDIR ON)

# Stripped as dh_strip strips, without the compiler's .comment and .note.
find_program(ORVEX_STRIP NAMES strip REQUIRED)
configure_file(${CMAKE_SOURCE_DIR}/cmake/strip-staged.cmake.in
               ${CMAKE_BINARY_DIR}/strip-staged.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/strip-staged.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
orvex_control_field(Section CPACK_DEBIAN_PACKAGE_SECTION)
orvex_control_field(Priority CPACK_DEBIAN_PACKAGE_PRIORITY)
orvex_control_field(Recommends CPACK_DEBIAN_PACKAGE_RECOMMENDS)
find_program(ORVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ORVEX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libx11-6, libxext6, libxpm4, libimlib2, libxkbcommon0")
endif()

# The maintainer scripts, with the paths of this prefix and without the
# place holder debhelper fills.
set(ORVEX_BINARY "${CMAKE_INSTALL_FULL_BINDIR}/orvex")
set(ORVEX_MAN_DIR "${CMAKE_INSTALL_FULL_MANDIR}/man1")
foreach(script postinst prerm)
  file(READ ${ORVEX_DEBIAN_DIR}/${script} text)
  string(REPLACE "/usr/bin/orvex" "${ORVEX_BINARY}" text "${text}")
  string(REPLACE "/usr/share/man/man1/orvex.1.gz" "${ORVEX_MAN_DIR}/orvex.1.gz" text "${text}")
  string(REPLACE "#DEBHELPER#" "" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/debian-scripts/${script} "${text}")
  file(CHMOD ${CMAKE_BINARY_DIR}/debian-scripts/${script} PERMISSIONS OWNER_READ OWNER_WRITE
       OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_BINARY_DIR}/debian-scripts/postinst;${CMAKE_BINARY_DIR}/debian-scripts/prerm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
