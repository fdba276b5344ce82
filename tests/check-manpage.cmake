# Checks the manual page: groff, with every warning on, reports nothing, and
# the formatted page names every key and the settings file with its keys.
#   cmake -DPAGE=<vexlorin.1> -P check-manpage.cmake
execute_process(COMMAND groff -man -ww -z "${PAGE}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -z (${status}):\n${out}")
endif()

# Plain text, one long line per paragraph, so a phrase is never split.
execute_process(COMMAND groff -man -Tascii -P-cbou -rLL=1000n "${PAGE}"
                RESULT_VARIABLE status OUTPUT_VARIABLE text)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not format the page: ${status}")
endif()
foreach(phrase
    "SYNOPSIS" "takes no arguments"
    "F2" "F3" "F4" "F5" "F6" "F7" "F8" "F11" "F12" "Shift+Enter" "Alt+Enter"
    "$XDG_CONFIG_HOME/Vexlorin/Vexlorin.conf" "[Settings]" "Top" "Left" "LastDir"
    # The folder as the file holds it, its backslash escaped.
    "LastDir=c:\\\\Videos"
    "FILES")
  string(FIND "${text}" "${phrase}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manual page does not mention ${phrase}")
  endif()
endforeach()
