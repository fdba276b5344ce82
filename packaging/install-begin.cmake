# Runs first in every cmake --install (an install(SCRIPT) rule): notes which
# folders under the prefix do not exist yet, so that uninstall removes only
# folders an install created. Reads VEXLORIN_INSTALL_DESTINATIONS, the install
# folders relative to the prefix.
cmake_path(SET VEXLORIN_INSTALL_ROOT NORMALIZE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/$" "\\1" VEXLORIN_INSTALL_ROOT "${VEXLORIN_INSTALL_ROOT}")
set(VEXLORIN_NEW_DIRS)
foreach(rel IN LISTS VEXLORIN_INSTALL_DESTINATIONS)
  set(dir "${VEXLORIN_INSTALL_ROOT}/${rel}")
  while(NOT EXISTS "${dir}" AND NOT dir STREQUAL VEXLORIN_INSTALL_ROOT)
    list(APPEND VEXLORIN_NEW_DIRS "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES VEXLORIN_NEW_DIRS)
