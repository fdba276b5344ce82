# Installs the build into a fresh prefix and checks that each installed file
# is where desktops look for it.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<folder to use, emptied first>
#         -DBINDIR=<bin folder> -DDATADIR=<data folder> -P check-install.cmake
# (BINDIR and DATADIR relative to the prefix, as the build configured them).
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

foreach(path
    ${BINDIR}/vexlorin
    ${DATADIR}/applications/vexlorin.desktop
    ${DATADIR}/icons/hicolor/32x32/apps/vexlorin.png)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

# The icon is a real 32 x 32 PNG: signature, then IHDR width and height.
file(READ "${PREFIX}/${DATADIR}/icons/hicolor/32x32/apps/vexlorin.png" head
     LIMIT 24 HEX)
if(NOT head STREQUAL "89504e470d0a1a0a0000000d494844520000002000000020")
  message(FATAL_ERROR "not a 32 x 32 PNG: ${head}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
