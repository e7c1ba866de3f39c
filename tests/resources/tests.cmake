# The resource tests read the program's own resources, and resource
# libraries built here from the fixtures in tests/data/resources.
kyt_program_resources(test_resources)

set(data ${PROJECT_SOURCE_DIR}/tests/data/resources)
set(libs ${CMAKE_CURRENT_BINARY_DIR}/reslibs)
# errorenu and errorC: language libraries whose own index rebinds group err.
kyt_resource_library(errorenu DIR ${libs} ARGS
  --index ${data}/errorenu_index.txt --strings ${data}/errorenu.txt)
# errorC's resources are of the generation before the current one.
kyt_resource_library(errorC DIR ${libs} ARGS --header-version 1
  --index ${data}/errorC_index.txt --strings ${data}/errorC.txt)
# An index without counts (the oldest generation).
kyt_resource_library(v0index DIR ${libs} ARGS --header-version 0
  --index ${data}/v0_index.txt --strings ${data}/errorenu.txt)
# An index group whose string table holds long, empty and missing texts.
kyt_resource_library(longstr DIR ${libs} ARGS
  --index ${data}/longstr_index.txt --strings ${data}/longstr.txt)
# No index: catalogues and headers for the lookup and header tests.
kyt_resource_library(testres DIR ${libs} ARGS
  --catalogue TESTCAT ${data}/testcat.txt
  --raw V0CAT ${data}/v0cat.bin --raw V1CAT ${data}/v1cat.bin
  --raw V3CAT ${data}/v3cat.bin --raw BADMAGIC ${data}/badmagic.bin
  --raw SHORT ${data}/short.bin --raw NOLF ${data}/nolf.bin --raw NUL ${data}/nul.bin
  --raw ORDER ${data}/order.bin
  --raw BLOB ${data}/blob.bin)
add_dependencies(test_resources errorenu errorC v0index longstr testres)
target_compile_definitions(test_resources PRIVATE KYT_RESLIB_DIR="${libs}")

# On win32, an index group whose string-table text is not ASCII (a table
# of a library resforge did not make). Under Wine a Japanese locale makes the
# ANSI code page 932, where that text can be cut inside a double-byte
# character: its test runs there once more (and fails rather than skips if
# the code page is not 932).
if(WIN32)
  kyt_resource_library(dbcsstr DIR ${libs} ARGS --index ${data}/dbcs_index.txt)
  target_sources(dbcsstr PRIVATE ${data}/dbcsstr.rc)
  add_dependencies(test_resources dbcsstr)
  add_test(NAME resources-sjis-ansi
    COMMAND test_resources --gtest_brief=1
      --gtest_filter=RmgrBackEndTest.StringTableTextCutInsideACharacter)
  set_tests_properties(resources-sjis-ansi PROPERTIES
    ENVIRONMENT "KYT_TESTPKG=1;LC_ALL=ja_JP.UTF-8;KYT_TEST_ANSI_932=1"
    FIXTURES_REQUIRED kyt_env TIMEOUT 600)
endif()

# resforge's own checks of its sources run on the build machine.
# On win32 the scripts it writes also go through windres.
get_property(kyt_resforge_tool GLOBAL PROPERTY KYT_RESFORGE)
set(kyt_windres)
if(WIN32)
  set(kyt_windres -DWINDRES=${CMAKE_RC_COMPILER})
endif()
add_test(NAME resforge COMMAND ${CMAKE_COMMAND}
  -DRESFORGE=${kyt_resforge_tool} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/resforge-check
  -DCXX=${CMAKE_CXX_COMPILER} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
  ${kyt_windres} -P ${CMAKE_CURRENT_SOURCE_DIR}/resforge_check.cmake)
