# The program's resources, built by resforge from the sources in rc/.
include(${PROJECT_SOURCE_DIR}/tools/resforge/resforge.cmake)

set(KYT_PROGRAM_RESOURCE_ARGS
  --index ${CMAKE_CURRENT_SOURCE_DIR}/rc/index.txt
  --catalogue ERRS ${CMAKE_CURRENT_SOURCE_DIR}/rc/errs.txt
  --catalogue MSGS ${CMAKE_CURRENT_SOURCE_DIR}/rc/msgs.txt
  --strings ${CMAKE_CURRENT_SOURCE_DIR}/rc/templates.txt
  --strings ${CMAKE_CURRENT_SOURCE_DIR}/rc/groups.txt
  CACHE INTERNAL "resforge arguments of the program's resources")

# kyt_runtime_resources: the runtime's own resources built once, as one
# object (a C++ table on posix, a windres object on win32) that kyt::runtime
# puts into every program linking it; installed with the package.
add_library(kyt_runtime_resources OBJECT)
set_target_properties(kyt_runtime_resources PROPERTIES EXPORT_NAME runtime_resources)
kyt_add_resources(kyt_runtime_resources program_resources ${KYT_PROGRAM_RESOURCE_ARGS})

# kyt_program_resources(<target>): the program's resources become part of
# <target> (corvane, and the test programs that read them).
function(kyt_program_resources target)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:kyt_runtime_resources>)
endfunction()
