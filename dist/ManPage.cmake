# Writes a manual page from a hand-written skeleton and the program's own --help texts,
# so the page never disagrees with the program. Run with cmake -P:
#   PROGRAM   the built program
#   SKELETON  the hand-written page (groff); the line "@HELP@" becomes the help texts
#   COMMANDS  sub-commands, separated by commas, whose "PROGRAM COMMAND --help" follow
#             the program's own
#   VERSION   the project's version, DATE its release date (YYYY-MM-DD), for the header
#   OUTPUT    the page to write (groff, not compressed)
cmake_policy(VERSION 3.25)

foreach(var PROGRAM SKELETON VERSION DATE OUTPUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "ManPage.cmake: ${var} is not set")
    endif()
endforeach()

get_filename_component(name ${PROGRAM} NAME)
string(REPLACE "," ";" COMMANDS "${COMMANDS}")

# One help text as a block kept as it is printed: backslashes escaped, hyphens as
# minus signs (they are option dashes), and a line starting with '.' or "'" protected,
# so groff takes no line of it for a request.
function(help_block out_var)
    execute_process(COMMAND ${PROGRAM} ${ARGN}
        OUTPUT_VARIABLE text RESULT_VARIABLE code ERROR_VARIABLE errors)
    if(NOT code EQUAL 0 OR text STREQUAL "")
        message(FATAL_ERROR "'${name} ${ARGN}' failed (${code}): ${errors}")
    endif()
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    string(REGEX REPLACE "\n+$" "" text "${text}")
    set(${out_var} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

help_block(help --help)
set(generated ".SH USAGE\n${help}")
if(COMMANDS)
    string(APPEND generated ".SH COMMANDS\n")
    foreach(command IN LISTS COMMANDS)
        help_block(help ${command} --help)
        string(APPEND generated ".SS \"${name} ${command}\"\n${help}")
    endforeach()
endif()

file(READ ${SKELETON} page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@DATE@" "${DATE}" page "${page}")
string(REPLACE "@HELP@\n" "${generated}" page "${page}")
file(WRITE ${OUTPUT}.tmp "${page}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
