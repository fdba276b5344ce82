# Installs the build into a fresh prefix, checks that each installed file is
# where desktops look for it, then removes it all with the uninstall target
# and checks that nothing is left. A second round puts a file of someone
# else's in the prefix first: uninstall must keep it and its folder.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<folder to use, emptied first>
#         -DBINDIR=<bin folder> -DDATADIR=<data folder> -DMANDIR=<man folder>
#         -DAPP_ID=<reverse-DNS id> -P check-install.cmake
# (BINDIR, DATADIR and MANDIR relative to the prefix, as the build configured
# them). The build's own record of a real install is kept as it was.
set(record "${BUILD_DIR}/install-record.cmake")
set(saved "${BUILD_DIR}/install-record.cmake.saved")
file(REMOVE "${saved}")
if(EXISTS "${record}")
  file(RENAME "${record}" "${saved}")
endif()

set(sizes 16 24 32 48 64 128 256)
set(expected
    ${BINDIR}/vexlorin
    ${DATADIR}/applications/${APP_ID}.desktop
    ${DATADIR}/metainfo/${APP_ID}.metainfo.xml
    ${DATADIR}/icons/hicolor/scalable/apps/vexlorin.svg
    ${MANDIR}/man1/vexlorin.1.gz
    ${DATADIR}/doc/vexlorin/copyright
    ${DATADIR}/doc/vexlorin/changelog.gz)
foreach(size IN LISTS sizes)
  list(APPEND expected ${DATADIR}/icons/hicolor/${size}x${size}/apps/vexlorin.png)
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}")
  endif()
endfunction()

# Every file under the prefix, relative to it (folders too).
function(listing out)
  file(GLOB_RECURSE found LIST_DIRECTORIES true RELATIVE "${PREFIX}" "${PREFIX}/*")
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(install_and_check)
  run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")
  foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
      message(FATAL_ERROR "not installed: ${path}")
    endif()
  endforeach()
  # Each icon is a real PNG of its size: signature, then IHDR width and height.
  foreach(size IN LISTS sizes)
    file(READ "${PREFIX}/${DATADIR}/icons/hicolor/${size}x${size}/apps/vexlorin.png" head
         LIMIT 24 HEX)
    math(EXPR hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "0x" "" hex "${hex}")
    string(LENGTH "${hex}" length)
    math(EXPR pad "8 - ${length}")
    string(REPEAT "0" ${pad} zeros)
    set(dim "${zeros}${hex}")
    string(TOLOWER "89504e470d0a1a0a0000000d49484452${dim}${dim}" want)
    if(NOT head STREQUAL want)
      message(FATAL_ERROR "not a ${size} x ${size} PNG: ${head}")
    endif()
  endforeach()
  # The manual page and the changelog are gzip files.
  foreach(path ${MANDIR}/man1/vexlorin.1.gz ${DATADIR}/doc/vexlorin/changelog.gz)
    file(READ "${PREFIX}/${path}" magic LIMIT 2 HEX)
    if(NOT magic STREQUAL "1f8b")
      message(FATAL_ERROR "not compressed: ${path}")
    endif()
  endforeach()
endfunction()

# Round 1: a prefix of our own; uninstall leaves it empty.
file(REMOVE_RECURSE "${PREFIX}")
install_and_check()
run("${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target uninstall)
listing(left)
if(NOT IS_DIRECTORY "${PREFIX}" OR left)
  message(FATAL_ERROR "uninstall left behind: ${left}")
endif()

# Round 2: a prefix shared with another program's desktop entry.
file(WRITE "${PREFIX}/${DATADIR}/applications/other.desktop" "[Desktop Entry]\n")
install_and_check()
run("${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target uninstall)
listing(left)
set(want "${DATADIR}" "${DATADIR}/applications" "${DATADIR}/applications/other.desktop")
list(SORT want)
if(NOT left STREQUAL want)
  message(FATAL_ERROR "uninstall of a shared prefix left ${left}, not only ${want}")
endif()

file(REMOVE_RECURSE "${PREFIX}")
if(EXISTS "${saved}")
  file(RENAME "${saved}" "${record}")
endif()
