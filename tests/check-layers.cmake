# cmake -DSOURCE_DIR=<repository> -P check-layers.cmake
#
# The folders are layers (layers.cmake holds the table): fails on an include
# of a folder that the including folder's entry does not name, printing the
# file and line; on a table whose folders do not each use only folders above
# them in it (so no two folders ever use each other, however indirectly); on
# a top-level folder of source files missing from the table; and on a folder
# holding more than its share of the product code, whose figures it prints.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/layers.cmake)

set(folders)
set(failed FALSE)
foreach(entry IN LISTS VEXLORIN_LAYERS)
  vexlorin_layer_entry("${entry}" folder uses)
  foreach(used IN LISTS uses)
    if(NOT used IN_LIST folders)
      message(SEND_ERROR "layers.cmake: ${folder} uses ${used}, which is not below it in the table")
      set(failed TRUE)
    endif()
  endforeach()
  list(APPEND folders ${folder})
  set(uses_${folder} ${uses})
endforeach()

# Source folders the table does not know (the tests and benchmarks use every
# layer; build trees and hidden folders hold no sources of ours).
file(GLOB children LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(child IN LISTS children)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${child} OR child IN_LIST folders OR
     child MATCHES "^(tests|bench|build.*|\\..*)$")
    continue()
  endif()
  file(GLOB sources ${SOURCE_DIR}/${child}/*.cpp ${SOURCE_DIR}/${child}/*.h)
  if(sources)
    message(SEND_ERROR "${child}/ holds source files but has no entry in layers.cmake")
    set(failed TRUE)
  endif()
endforeach()

set(total 0)
foreach(folder IN LISTS folders)
  set(lines_${folder} 0)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  list(SORT sources)
  foreach(source IN LISTS sources)
    file(READ ${SOURCE_DIR}/${source} content)
    string(REGEX MATCHALL "\n" newlines "${content}")
    list(LENGTH newlines count)
    math(EXPR lines_${folder} "${lines_${folder}} + ${count}")
    file(STRINGS ${SOURCE_DIR}/${source} includes
         REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">/]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">/]+)/.*$" "\\1;\\2" found
                           "${line}")
      list(GET found 0 quote)
      list(GET found 1 target)
      # <sys/stat.h>, <mpv/client.h>: the system's, unless named after a
      # folder of ours.
      if(target STREQUAL folder OR target IN_LIST uses_${folder} OR
         (quote STREQUAL "<" AND NOT target IN_LIST folders))
        continue()
      endif()
      # The line's number, for the message.
      string(FIND "${content}" "${line}" at)
      string(SUBSTRING "${content}" 0 ${at} before)
      string(REGEX MATCHALL "\n" before "${before}")
      list(LENGTH before number)
      math(EXPR number "${number} + 1")
      list(JOIN uses_${folder} ", " allowed)
      if(NOT allowed)
        set(allowed "no other folder")
      endif()
      message(SEND_ERROR "${source}:${number}: ${folder}/ may not include ${target}/ "
                         "(layers.cmake: ${folder} uses ${allowed})\n  ${line}")
      set(failed TRUE)
    endforeach()
  endforeach()
  math(EXPR total "${total} + ${lines_${folder}}")
endforeach()

foreach(folder IN LISTS folders)
  math(EXPR tenths "(1000 * ${lines_${folder}} + ${total} / 2) / ${total}")
  math(EXPR whole "${tenths} / 10")
  math(EXPR tenth "${tenths} % 10")
  message(STATUS "${folder}: ${lines_${folder}} lines, ${whole}.${tenth}% of ${total}")
  math(EXPR share "100 * ${lines_${folder}}")
  math(EXPR limit "${VEXLORIN_LAYER_MAX_SHARE} * ${total}")
  if(share GREATER limit)
    message(SEND_ERROR "${folder}/ holds more than ${VEXLORIN_LAYER_MAX_SHARE}% of the product code")
    set(failed TRUE)
  endif()
endforeach()

if(failed)
  message(FATAL_ERROR "The folders are not layered as layers.cmake says")
endif()
