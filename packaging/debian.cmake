# The Debian package: cmake --build build --target package (scripts/package)
# makes vexlorin_1.0.5_amd64.deb from what cmake --install puts in, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexlorin)
# The version people see, as the About box shows it: major.minor.revision.
set(CPACK_PACKAGE_VERSION
    ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_TWEAK})
set(CPACK_PACKAGE_VENDOR "The Vexlorin authors")
set(CPACK_PACKAGE_CONTACT "The Vexlorin authors <vexlorin@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video player for a playlist of files")
set(CPACK_PACKAGE_DESCRIPTION
    "Vexlorin is a small desktop video player. You build a playlist by browsing
drives and folders for video files (AVI, MPEG, QuickTime, Windows Media and
ASF), and it shows one movie after another in a window that fits itself
around the picture, at half, normal or double size or full screen, with
function keys for every command. It plays through libmpv.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the binary links, as dpkg-shlibdeps finds
# them, never from a hand-written list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Added to what dpkg-shlibdeps finds: Qt loads its X11 platform plugin at run
# time, so no linked library names it, and libqt6gui6 only recommends it;
# without it the program cannot open a window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# Recommended, not required: Qt's Wayland platform plugin is used only on a
# Wayland desktop that has no X server (every common one has XWayland, and
# X11 is what the program prefers wherever an X display answers). apt
# installs Recommends by default; without it there, the program says so in
# one line rather than opening nothing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)

include(CPack)
