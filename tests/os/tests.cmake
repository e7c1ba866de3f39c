# The test module the library tests load: kyttestmod.dll on win32 and
# kyttestmod.so on posix (a ".dll" name is looked up as ".so"), beside the
# test program.
add_library(kyttestmod SHARED ${CMAKE_CURRENT_SOURCE_DIR}/kyttestmod.cpp)
set_target_properties(kyttestmod PROPERTIES PREFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(test_os kyttestmod)
