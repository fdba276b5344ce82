# cmake -DSOURCE_DIR=<repository> -DCLANG_FORMAT=<clang-format> -P check-format.cmake
#
# Every C++ file of the repository (*.cpp, *.h, and the *.h.in that CMake
# fills in) is as the repository's .clang-format lays it out: fails naming
# each file that is not, with the first line where it drifts. Build trees
# and hidden folders are not looked into. The layout is clang-format 14's,
# Debian 12's; another version may lay some lines out differently.
cmake_minimum_required(VERSION 3.25)

if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format not found (scripts/setup --test installs it)")
endif()

# The top-level files, and every folder but the build trees and hidden ones.
set(patterns *.cpp *.h *.h.in)
list(TRANSFORM patterns PREPEND ${SOURCE_DIR}/ OUTPUT_VARIABLE globs)
file(GLOB sources RELATIVE ${SOURCE_DIR} ${globs})
file(GLOB children LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(child IN LISTS children)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${child} OR child MATCHES "^(build.*|\\..*)$")
    continue()
  endif()
  list(TRANSFORM patterns PREPEND ${SOURCE_DIR}/${child}/ OUTPUT_VARIABLE globs)
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${globs})
  list(APPEND sources ${found})
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no C++ files found under ${SOURCE_DIR}")
endif()

set(drifting)
foreach(source IN LISTS sources)
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${source}
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    continue()
  endif()
  # "<file>:<line>:<column>: error: code should be clang-formatted"; any
  # other complaint (a bad .clang-format, say) is shown as it came.
  if(out MATCHES "^[^\n]*:([0-9]+):[0-9]+: error: code should be clang-formatted")
    list(APPEND drifting "${source} (from line ${CMAKE_MATCH_1})")
  else()
    message(SEND_ERROR "${CLANG_FORMAT} ${source} failed (${status}):\n${out}")
    list(APPEND drifting "${source}")
  endif()
endforeach()

execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE version
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(drifting)
  list(LENGTH drifting bad)
  list(JOIN drifting "\n  " listed)
  message(FATAL_ERROR "${bad} of ${count} C++ files are not laid out as .clang-format says "
                      "(${version}); clang-format -i fixes them:\n  ${listed}")
endif()
message(STATUS "${count} C++ files laid out as .clang-format says (${version})")
