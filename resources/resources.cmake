# The program's resources, built by resforge from the sources in rc/.
include(${PROJECT_SOURCE_DIR}/tools/resforge/resforge.cmake)

set(KYT_PROGRAM_RESOURCE_ARGS
  --index ${CMAKE_CURRENT_SOURCE_DIR}/rc/index.txt
  --catalogue ERRS ${CMAKE_CURRENT_SOURCE_DIR}/rc/errs.txt
  --catalogue MSGS ${CMAKE_CURRENT_SOURCE_DIR}/rc/msgs.txt
  --strings ${CMAKE_CURRENT_SOURCE_DIR}/rc/templates.txt
  --strings ${CMAKE_CURRENT_SOURCE_DIR}/rc/groups.txt
  CACHE INTERNAL "resforge arguments of the program's resources")

# kyt_program_resources(<target>): the program's resources become part of
# <target> (corvane, and the test programs that read them).
function(kyt_program_resources target)
  kyt_add_resources(${target} program_resources ${KYT_PROGRAM_RESOURCE_ARGS})
endfunction()
