# The Debian package made by `cpack -G DEB` from a build directory: the same
# files as `cmake --install`, under the prefix the program was built for.
set(CPACK_PACKAGE_NAME orvex)
set(CPACK_PACKAGE_VENDOR "Orvex developers")
set(CPACK_PACKAGE_CONTACT "Orvex developers <orvex@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "colour terminal emulator for the X Window System")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Orvex runs a shell or a command on a pseudo-terminal and draws its screen\n"
    "with core X fonts: VT100/xterm escape sequences, a scrollback with a\n"
    "bevelled scrollbar, background images, pseudo-transparency, a menubar\n"
    "defined by menu files, and themes written in its configuration language.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

# The compiled-in data directory names the installed location, so the
# package keeps the build's prefix instead of the generator's own default,
# and absolute destinations (the data directory) are staged under DESTDIR.
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_SET_DESTDIR ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
find_program(ORVEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ORVEX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libx11-6, libxext6, libxpm4, libimlib2, libxkbcommon0")
endif()
# infocmp, tput and reset for the programs in the terminal; the fonts the
# default theme names live on the X server, usually this machine.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ncurses-bin, xfonts-base")

# Like the other terminals, the package offers itself as x-terminal-emulator.
set(ORVEX_BINARY "${CMAKE_INSTALL_FULL_BINDIR}/orvex")
foreach(script postinst prerm)
  configure_file(${CMAKE_SOURCE_DIR}/dist/debian/${script} ${CMAKE_BINARY_DIR}/debian/${script}
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_BINARY_DIR}/debian/postinst;${CMAKE_BINARY_DIR}/debian/prerm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
