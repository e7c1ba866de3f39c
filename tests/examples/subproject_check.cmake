# The runtime as a subproject, optimised and with warnings as errors: only
# its libraries are built (no tests, programs or install rules),
# kyt::runtime links a program, and failure sites name their files relative
# to the runtime's tree, not by the path of the outer project.
#   cmake -DSOURCE=<the runtime's tree> -DWORK=<scratch dir> -DCXX=<compiler>
#         -DCXX_FLAGS=... -DLINK_FLAGS=... -P subproject_check.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/step.cmake)

file(REMOVE_RECURSE ${WORK})
# Without debugging information, any path in an object comes from a failure site.
step("configuring" ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/subproject -B ${WORK}
  -DKYT_SOURCE=${SOURCE} -DKYT_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
  "-DCMAKE_SHARED_LINKER_FLAGS=${LINK_FLAGS}")
step("building" ${CMAKE_COMMAND} --build ${WORK} -j 4)
foreach(absent kyt/tests kyt/program kyt/tools/lzpack)
  if(EXISTS ${WORK}/${absent})
    message(FATAL_ERROR "the runtime as a subproject made ${absent}")
  endif()
endforeach()
file(READ ${WORK}/kyt/cmake_install.cmake rules)
if(rules MATCHES "kytTargets")
  message(FATAL_ERROR "the runtime as a subproject installs its package")
endif()

file(STRINGS ${WORK}/kyt/os/libkyt_os.a names REGEX "osmain\\.cpp")
if(NOT "os/osmain.cpp" IN_LIST names)
  message(FATAL_ERROR "no failure site names os/osmain.cpp in libkyt_os.a: ${names}")
endif()
# The sanitizers record the locations they check by the compiler's own file
# names, which name the build machine's paths: only without them is every
# path in an object a failure site's.
if(NOT CXX_FLAGS MATCHES "-fsanitize")
  foreach(name IN LISTS names)
    if(name MATCHES "${SOURCE}")
      message(FATAL_ERROR "a failure site names the build machine's path: ${name}")
    endif()
  endforeach()
endif()

file(WRITE ${WORK}/greet.ini "[greet]\nname=the subproject\n")
step("running greet" ${WORK}/greet ${WORK}/greet.ini)
if(NOT out MATCHES "running 'the subproject'\\.\\.\\.")
  message(FATAL_ERROR "greet reported:\n${out}")
endif()
