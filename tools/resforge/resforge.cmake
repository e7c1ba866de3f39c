# The resforge host tool and the functions that turn resource sources into
# the resources of a module: a windres object on win32, a generated table on
# posix. Included by every directory that builds resources.
include_guard(GLOBAL)

if(CMAKE_CROSSCOMPILING)
  # The tool runs on the build machine: build it there with the host compiler.
  include(ExternalProject)
  set(kyt_resforge_dir ${PROJECT_BINARY_DIR}/tools/resforge-host)
  ExternalProject_Add(resforge_host
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
    BINARY_DIR ${kyt_resforge_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${kyt_resforge_dir}/resforge)
  set_property(GLOBAL PROPERTY KYT_RESFORGE ${kyt_resforge_dir}/resforge)
  set_property(GLOBAL PROPERTY KYT_RESFORGE_DEPENDS resforge_host ${kyt_resforge_dir}/resforge)
else()
  add_executable(resforge ${CMAKE_CURRENT_LIST_DIR}/resforge.cpp)
  set_target_properties(resforge PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools/resforge)
  set_property(GLOBAL PROPERTY KYT_RESFORGE $<TARGET_FILE:resforge>)
  set_property(GLOBAL PROPERTY KYT_RESFORGE_DEPENDS resforge)
endif()

# kyt_resforge(<stem> <outputs-var> <resforge arguments>...): runs resforge
# on the arguments (its source files are the arguments that name existing
# files) into the current binary directory; sets <outputs-var> to what the
# module must compile: the generated C++ source (posix) or resource script
# (win32).
function(kyt_resforge stem outvar)
  get_property(tool GLOBAL PROPERTY KYT_RESFORGE)
  get_property(tooldeps GLOBAL PROPERTY KYT_RESFORGE_DEPENDS)
  set(inputs)
  foreach(arg IN LISTS ARGN)
    if(IS_ABSOLUTE "${arg}" AND EXISTS "${arg}")
      list(APPEND inputs "${arg}")
    endif()
  endforeach()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${stem})
  if(WIN32)
    # The script is a source of the module: CMake compiles it with windres
    # (the RC language), so it is an object of the module like any other.
    add_custom_command(OUTPUT ${base}.rc
      COMMAND ${tool} --rc ${base}.rc ${ARGN}
      DEPENDS ${inputs} ${tooldeps}
      COMMENT "Building the resources ${stem}"
      VERBATIM)
    set(${outvar} ${base}.rc PARENT_SCOPE)
  else()
    add_custom_command(OUTPUT ${base}.cpp
      COMMAND ${tool} --cpp ${base}.cpp ${ARGN}
      DEPENDS ${inputs} ${tooldeps}
      COMMENT "Building the resources ${stem}"
      VERBATIM)
    set_source_files_properties(${base}.cpp PROPERTIES
      GENERATED TRUE INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
    set(${outvar} ${base}.cpp PARENT_SCOPE)
  endif()
endfunction()

# kyt_add_resources(<target> <stem> <resforge arguments>...): the resources
# become part of the program or library <target>.
function(kyt_add_resources target stem)
  kyt_resforge(${stem} out ${ARGN})
  target_sources(${target} PRIVATE ${out})
endfunction()

# kyt_resource_library(<name> DIR <dir> ARGS <resforge arguments>...): a
# resource library <dir>/<name>.dll (win32) or <dir>/<name>.so (posix) that
# carries only resources.
function(kyt_resource_library name)
  cmake_parse_arguments(ARG "" "DIR" "ARGS" ${ARGN})
  kyt_resforge(${name} out ${ARG_ARGS})
  if(WIN32)
    # A DLL needs one compiled source; the resources carry no code.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_stub.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// A resource library carries no code.\n")
    add_library(${name} SHARED ${stub} ${out})
    set_target_properties(${name} PROPERTIES SUFFIX .dll)
  else()
    add_library(${name} SHARED ${out})
    set_target_properties(${name} PROPERTIES SUFFIX .so)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${ARG_DIR} LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR})
endfunction()
