# Helpers shared by the subsystem, test and benchmark directories.

# kyt_library(<name> [TOOL] SOURCES ... [DEPS ...]): the static library
# kyt_<name>, also known as kyt::<name>. A library of the runtime is
# installed and exported as kyt::<name>; a TOOL library serves a tool and its
# tests only.
function(kyt_library name)
  cmake_parse_arguments(ARG "TOOL" "" "SOURCES;DEPS" ${ARGN})
  add_library(kyt_${name} STATIC ${ARG_SOURCES})
  add_library(kyt::${name} ALIAS kyt_${name})
  set_target_properties(kyt_${name} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(kyt_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(KYT_WERROR)
    target_compile_options(kyt_${name} PRIVATE -Werror)
  endif()
  if(ARG_DEPS)
    target_link_libraries(kyt_${name} PUBLIC ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KYT_LIBRARIES kyt_${name})
  if(NOT ARG_TOOL)
    set_property(GLOBAL APPEND PROPERTY KYT_RUNTIME_LIBRARIES kyt_${name})
  endif()
endfunction()

# The runtime's libraries, each before the libraries it links (the order of
# a static link line).
function(kyt_runtime_libraries_top_down outvar)
  get_property(left GLOBAL PROPERTY KYT_RUNTIME_LIBRARIES)
  set(order)
  while(left)
    foreach(lib IN LISTS left)
      set(needed OFF)
      foreach(other IN LISTS left)
        get_target_property(deps ${other} LINK_LIBRARIES)
        if(lib IN_LIST deps)
          set(needed ON)
        endif()
      endforeach()
      if(NOT needed)
        list(APPEND order ${lib})
        list(REMOVE_ITEM left ${lib})
        break()
      endif()
    endforeach()
  endwhile()
  set(${outvar} ${order} PARENT_SCOPE)
endfunction()

# kyt_runtime_target(): kyt_runtime (kyt::runtime), the one target a program
# links: every library of the runtime, SH21W32, and the runtime's own
# resources (the texts of its messages and of the status display).
function(kyt_runtime_target)
  get_property(libs GLOBAL PROPERTY KYT_RUNTIME_LIBRARIES)
  add_library(kyt_runtime INTERFACE)
  add_library(kyt::runtime ALIAS kyt_runtime)
  set_target_properties(kyt_runtime PROPERTIES EXPORT_NAME runtime)
  # The object library itself orders its build before the programs' links.
  target_link_libraries(kyt_runtime INTERFACE ${libs} SH21W32 kyt_runtime_resources
    $<BUILD_INTERFACE:$<TARGET_OBJECTS:kyt_runtime_resources>>
    $<INSTALL_INTERFACE:$<TARGET_OBJECTS:kyt::runtime_resources>>)
  if(WIN32)
    # The libraries are built against MinGW's static C++ and thread
    # libraries: a program links them the same way and needs no MinGW DLL.
    target_link_options(kyt_runtime INTERFACE -static-libgcc -static-libstdc++ -static)
  endif()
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
