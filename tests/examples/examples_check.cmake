# Installs the tree, builds examples/ against the package and runs its
# programs:
#   cmake -DBUILD=<build tree> -DSOURCE=<examples dir> -DWORK=<scratch dir>
#         -DCONFIG=<build type> -DCXX=<compiler> -DCXX_FLAGS=... -DLINK_FLAGS=...
#         [-DTOOLCHAIN=<file> -DEMULATOR=<runner> -DEXE=.exe] -P examples_check.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/step.cmake)

# run(<program> <args>...): runs an installed or example program (under the
# emulator on win32); sets out to its output, both streams, with LF line ends.
function(run program)
  execute_process(COMMAND ${EMULATOR} ${program}${EXE} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  string(REPLACE "\r\n" "\n" o "${o}${e}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${program} ${ARGN} failed (${rc}):\n${o}")
  endif()
  set(out "${o}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
# Installed in one place and used from another: the tree is relocatable.
step("install" ${CMAKE_COMMAND} --install ${BUILD} --config ${CONFIG} --prefix ${WORK}/staging)
set(prefix ${WORK}/prefix)
file(RENAME ${WORK}/staging ${prefix})
if(EXE)
  set(module_suffix .dll)
else()
  set(module_suffix .so)
endif()
foreach(file include/kyt/version.h bin/ecm/utf8${module_suffix} lib/pkgconfig/kyt.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "${file} is not installed")
  endif()
endforeach()
# The installed program finds SH21W32 from where it is now.
run(${prefix}/bin/corvane)
if(NOT out MATCHES "^corvane ")
  message(FATAL_ERROR "the installed corvane printed:\n${out}")
endif()

# Nothing installed names the build tree, but debugging information.
file(GLOB_RECURSE cmake_files ${prefix}/*.cmake ${prefix}/*.pc)
foreach(f IN LISTS cmake_files)
  file(READ ${f} text)
  string(FIND "${text}" "${BUILD}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${f} names the build tree ${BUILD}")
  endif()
endforeach()

set(configure ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -DCMAKE_BUILD_TYPE=${CONFIG}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
step("configuring the examples" ${configure})
step("building the examples" ${CMAKE_COMMAND} --build ${WORK}/build)

# greet: a setting, and the runtime's catalogue text of message 1.
file(WRITE ${WORK}/greet.ini "[other]\nname=wrong\n[greet]\nname=the examples\n")
run(${WORK}/build/greet ${WORK}/greet.ini)
if(NOT out MATCHES "running 'the examples'\\.\\.\\.")
  message(FATAL_ERROR "greet reported:\n${out}")
endif()

# The same program built with the pkg-config file instead (posix).
find_program(PKG_CONFIG pkg-config)
if(NOT EXE AND PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs kyt
    RESULT_VARIABLE rc OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know kyt (${rc})")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags} ${CXX_FLAGS} ${LINK_FLAGS}")
  step("building greet with pkg-config"
    ${CXX} -std=c++17 -o ${WORK}/greet-pc ${SOURCE}/greet.cpp ${flags} -Wl,-rpath,${prefix}/lib)
  run(${WORK}/greet-pc ${WORK}/greet.ini)
  if(NOT out MATCHES "running 'the examples'\\.\\.\\.")
    message(FATAL_ERROR "greet built with pkg-config reported:\n${out}")
  endif()
endif()

# lzcat: a file packed by the installed lzpack, read back through FILEopen.
string(REPEAT "a line of the example text, packed in small blocks\n" 200 text)
file(WRITE ${WORK}/text.txt "${text}")
run(${prefix}/bin/lzpack -b 1024 ${WORK}/text.txt ${WORK}/text.lz)
run(${WORK}/build/lzcat ${WORK}/text.lz)
if(NOT out STREQUAL text)
  message(FATAL_ERROR "lzcat gave other contents than were packed:\n${out}")
endif()
