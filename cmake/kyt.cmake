# Helpers shared by the subsystem, test and benchmark directories.

# kyt_library(<name> SOURCES ... [DEPS ...]): the static library kyt_<name>.
function(kyt_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(kyt_${name} STATIC ${ARG_SOURCES})
  target_include_directories(kyt_${name} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  if(ARG_DEPS)
    target_link_libraries(kyt_${name} PUBLIC ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KYT_LIBRARIES kyt_${name})
endfunction()

# kyt_test(<subsystem> SOURCES ... DEPS ...): one GoogleTest program per
# subsystem, registered with CTest as a single entry (a Wine start is costly).
function(kyt_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENV" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} kyt_testmain)
  target_compile_definitions(test_${name} PRIVATE
    KYT_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    KYT_TEST_BIN="$<TARGET_FILE_DIR:test_${name}>")
  add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KYT_TESTPKG=1;${ARG_ENV}"
    FIXTURES_REQUIRED kyt_env
    TIMEOUT 600)
endfunction()

# Adds every direct subdirectory of the current source directory that has a
# CMakeLists.txt (tools, test programs).
function(kyt_add_subdirectories)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
