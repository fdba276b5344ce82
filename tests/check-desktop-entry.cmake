# Checks the desktop entry: desktop-file-validate reports nothing (errors and
# warnings alike), the menus list it under Video, and it names no MIME type:
# the program takes no file argument, so it must never become a file type's
# default application.
#   cmake -DENTRY=<file.desktop> -P check-desktop-entry.cmake
execute_process(COMMAND desktop-file-validate "${ENTRY}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate (${status}):\n${out}")
endif()
file(STRINGS "${ENTRY}" lines)
set(categories)
foreach(line IN LISTS lines)
  if(line MATCHES "^MimeType")
    message(FATAL_ERROR "the entry offers to open files: ${line}")
  endif()
  if(line MATCHES "^Categories=(.*)$")
    set(categories "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT categories MATCHES "(^|;)Video;")
  message(FATAL_ERROR "not listed under Video: Categories=${categories}")
endif()
