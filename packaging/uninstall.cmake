# Removes what the last cmake --install of this build put in: its files, then
# the folders an install created, deepest first, where they are empty (a file
# of someone else's keeps its folder). Never the prefix itself.
#   cmake -DRECORD=<build>/install-record.cmake -P uninstall.cmake
if(NOT EXISTS "${RECORD}")
  message(FATAL_ERROR "Nothing to uninstall: ${RECORD} is missing (run cmake --install first).")
endif()
include("${RECORD}")
foreach(file IN LISTS VEXLORIN_RECORD_FILES)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()

# Deepest first: sort by length, longest first, so a folder goes after its
# subfolders.
set(keyed)
foreach(dir IN LISTS VEXLORIN_RECORD_DIRS)
  string(LENGTH "${dir}" length)
  math(EXPR key "100000 + ${length}")
  list(APPEND keyed "${key}|${dir}")
endforeach()
list(SORT keyed COMPARE NATURAL ORDER DESCENDING)
foreach(entry IN LISTS keyed)
  string(REGEX REPLACE "^[0-9]+\\|" "" dir "${entry}")
  if(IS_DIRECTORY "${dir}")
    file(GLOB children LIST_DIRECTORIES true "${dir}/*" "${dir}/.*")
    if(NOT children)
      message(STATUS "Removing ${dir}/")
      file(REMOVE_RECURSE "${dir}")
    endif()
  endif()
endforeach()
file(REMOVE "${RECORD}")
