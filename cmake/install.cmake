# What `cmake --install` puts under the prefix, all of it relative to the
# prefix: the public headers (include/kyt/), the static libraries, SH21W32
# (bin/ on win32, lib/ on posix), the runtime's resource object, the
# encoding modules (bin/ecm/), the tools,
# the CMake package (lib/cmake/kyt: find_package(kyt CONFIG) gives kyt::<name>
# and kyt::runtime) and the pkg-config file of kyt::runtime (kyt.pc).
include(CMakePackageConfigHelpers)
set(kyt_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kyt)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kyt ${PROJECT_BINARY_DIR}/include/kyt
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

get_property(kyt_libs GLOBAL PROPERTY KYT_RUNTIME_LIBRARIES)
install(TARGETS ${kyt_libs} SH21W32 kyt_runtime kyt_runtime_resources EXPORT kyt
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/kyt
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The encoding and language modules, in their directories beside the
# programs (bin/ecm/, bin/plm/).
get_property(kyt_modules GLOBAL PROPERTY KYT_MODULES)
foreach(module IN LISTS kyt_modules)
  get_target_property(subdir ${module} KYT_MODULE_SUBDIR)
  install(TARGETS ${module} EXPORT kyt LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR}/${subdir})
endforeach()
foreach(program corvane lzpack resforge)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# corvane's help file, where HELP finds it: beside the program.
if(TARGET corvane)
  install(FILES ${PROJECT_SOURCE_DIR}/program/corvane.hlp DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT kyt NAMESPACE kyt:: FILE kytTargets.cmake DESTINATION ${kyt_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kytConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kytConfig.cmake INSTALL_DESTINATION ${kyt_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kytConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kytConfig.cmake ${PROJECT_BINARY_DIR}/kytConfigVersion.cmake
  DESTINATION ${kyt_cmake_dir})

# kyt.pc: the same link line as kyt::runtime, the libraries top-down, with
# the link options they carry (LINKER:a,b as -Wl,a,b).
kyt_runtime_libraries_top_down(kyt_order)
set(KYT_PC_OPTIONS "")
set(KYT_PC_LIBS "")
foreach(lib IN LISTS kyt_order)
  get_target_property(options ${lib} INTERFACE_LINK_OPTIONS)
  foreach(option IN LISTS options)
    if(option)
      string(REGEX REPLACE "^LINKER:" "-Wl," option "${option}")
      string(APPEND KYT_PC_OPTIONS " ${option}")
    endif()
  endforeach()
  string(APPEND KYT_PC_LIBS " -l${lib}")
endforeach()
# What the libraries need of the system (zlib and libdeflate are linked as
# libraries: the static runtime needs them on the link line, not only in a
# Requires).
if(WIN32)
  set(kyt_pc_system " -ladvapi32 -luser32 -static")
else()
  set(kyt_pc_system " -pthread -ldl")
endif()
if(LIBDEFLATE_INCLUDE_DIR AND LIBDEFLATE_LIBRARY)
  string(PREPEND kyt_pc_system " ${LIBDEFLATE_LIBRARY}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kyt.pc.in ${PROJECT_BINARY_DIR}/kyt.pc.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/kyt-$<CONFIG>.pc INPUT ${PROJECT_BINARY_DIR}/kyt.pc.in)
install(FILES ${PROJECT_BINARY_DIR}/kyt-$<CONFIG>.pc RENAME kyt.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
