# Runs last in every cmake --install: writes what this install put in (files
# and the folders it created) to VEXLORIN_INSTALL_RECORD, which the uninstall
# target reads. install_manifest.txt is not enough: cpack rewrites it for its
# own staging install. A repeated install into the same place keeps the
# folders the first one created.
if(VEXLORIN_INSTALL_ROOT MATCHES "/_CPack_Packages/")
  return()
endif()
set(VEXLORIN_RECORD_DIRS)
if(EXISTS "${VEXLORIN_INSTALL_RECORD}")
  include("${VEXLORIN_INSTALL_RECORD}")
  if(NOT VEXLORIN_RECORD_ROOT STREQUAL VEXLORIN_INSTALL_ROOT)
    set(VEXLORIN_RECORD_DIRS)
  endif()
endif()
list(APPEND VEXLORIN_RECORD_DIRS ${VEXLORIN_NEW_DIRS})
list(REMOVE_DUPLICATES VEXLORIN_RECORD_DIRS)
# Bracket arguments keep any character of a path as it is.
file(WRITE "${VEXLORIN_INSTALL_RECORD}"
  "set(VEXLORIN_RECORD_ROOT [==[${VEXLORIN_INSTALL_ROOT}]==])\n"
  "set(VEXLORIN_RECORD_FILES [==[${CMAKE_INSTALL_MANIFEST_FILES}]==])\n"
  "set(VEXLORIN_RECORD_DIRS [==[${VEXLORIN_RECORD_DIRS}]==])\n")
