# Checks of resforge run as a CTest script on the build machine:
#   cmake -DRESFORGE=<tool> -DWORK=<scratch dir> [-DCXX=<compiler>
#         -DSOURCE_DIR=<tree>] [-DWINDRES=<windres>] -P resforge_check.cmake
# A malformed source line stops the tool with "file:line: reason"; good
# sources give the exact bytes of the resource formats.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures 0)

function(check_fails what option content expected)
  set(src ${WORK}/${what}.txt)
  file(WRITE ${src} "${content}")
  if(option STREQUAL "--catalogue")
    set(args --catalogue ERRS ${src})
  else()
    set(args ${option} ${src})
  endif()
  execute_process(COMMAND ${RESFORGE} --cpp ${WORK}/${what}.cpp ${args}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(STRIP "${err}" err)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "^${src}:${expected}")
    message(SEND_ERROR "${what}: expected exit 1 and '${src}:${expected}', got ${rc}: '${err}'")
  endif()
endfunction()

set(T "\t")
string(ASCII 11 VT)
string(ASCII 233 E_ACUTE)
#           case               kind          source                                  line: reason
check_fails(no_tab             --catalogue   "# c\n1 text\n"                          "2: expected number TAB text")
check_fails(bad_number         --catalogue   "1${T}a\n1x${T}b\n"                      "2: message number '1x' is not a decimal number")
check_fails(big_number         --catalogue   "65536${T}a\n"                           "1: message number 65536 is out of range")
check_fails(duplicate          --catalogue   "1${T}a\n1${T}b\n"                       "2: message number 1 given twice")
check_fails(descending         --catalogue   "5${T}a\n\n4${T}b\n"                     "3: message number 4 out of ascending order")
check_fails(control_char       --catalogue   "1${T}a${VT}b\n"                            "1: control character in the line")
check_fails(index_fields       --index       "err${T}3760\n"                          "1: expected name TAB first-id TAB count")
check_fails(index_name         --index       "${T}3760${T}6\n"                        "1: missing group name")
check_fails(index_twice        --index       "err${T}1${T}6\nerr${T}9${T}6\n"         "2: group 'err' listed twice")
check_fails(index_range        --index       "err${T}65535${T}2\n"                    "1: ids of the group run past 65535")
check_fails(index_zero_id      --index       "err${T}0${T}2\n"                        "1: first id 0 is out of range")
check_fails(string_twice       --strings     "7${T}a\n7${T}b\n"                       "2: string id 7 already given at ")
check_fails(string_no_tab      --strings     "7\n"                                    "1: expected id TAB text")
check_fails(string_latin1      --strings     "7${T}caf${E_ACUTE}\n"                         "1: non-ASCII byte")

# The bytes: header 00 DC 00 02 00 00 00 00, index lines and NUL NUL CR LF,
# catalogue lines of five digits and the closing empty line.
file(WRITE ${WORK}/index.txt "err${T}3760${T}6\r\nkyt${T}3601${T}154\n")
file(WRITE ${WORK}/cat.txt "# comment\n\n1${T}running '%s'...\n8000${T}  spaced\n")
execute_process(COMMAND ${RESFORGE} --rc ${WORK}/good.rc --index ${WORK}/index.txt
  --catalogue ERRS ${WORK}/cat.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(SEND_ERROR "good sources: exit ${rc}")
endif()
file(READ ${WORK}/good.rc.INDEX.bin index HEX)
string(HEX "err\t3760\t6\r\nkyt\t3601\t154\r\n" lines)
if(NOT index STREQUAL "00dc000200000000${lines}00000d0a")
  message(SEND_ERROR "index bytes: ${index}")
endif()
file(READ ${WORK}/good.rc.ERRS.bin errs HEX)
string(HEX "00001\trunning '%s'...\r\n08000\t  spaced\r\n\r\n" lines)
if(NOT errs STREQUAL "00dc000200000000${lines}")
  message(SEND_ERROR "catalogue bytes: ${errs}")
endif()
file(READ ${WORK}/good.rc rc_text)
if(NOT rc_text MATCHES "LANGUAGE 9, 1" OR NOT rc_text MATCHES "errs USER \"[^\"]*good.rc.ERRS.bin\"")
  message(SEND_ERROR "rc script: ${rc_text}")
endif()

# Resource names: windres would read one that starts with a digit as a
# number, and one spelled like a keyword of its scripts must still compile.
file(WRITE ${WORK}/one.txt "1${T}one\n")
execute_process(COMMAND ${RESFORGE} --cpp ${WORK}/digit.cpp --catalogue 7UP ${WORK}/one.txt
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "^${WORK}/one.txt: resource name '7UP' must start with a letter or '_'")
  message(SEND_ERROR "digit name: expected exit 1 and the reason, got ${rc}: '${err}'")
endif()
execute_process(COMMAND ${RESFORGE} --rc ${WORK}/keywords.rc --catalogue MENU ${WORK}/one.txt
  --catalogue Begin ${WORK}/one.txt --catalogue stringtable ${WORK}/one.txt RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(SEND_ERROR "keyword names: exit ${rc}")
endif()
# Sources must be regular files: a directory or a device would read as
# nothing. Unknown options and missing arguments are usage errors (status 2,
# the problem and a one-line usage).
foreach(case "--strings;${WORK}|is a directory, not a source file"
             "--raw;DEV;/dev/null|not a regular file"
             "--index;${WORK}/missing.txt|cannot open the file: ")
  string(REPLACE "|" ";" case "${case}")
  list(POP_BACK case expected)
  list(GET case -1 src)
  execute_process(COMMAND ${RESFORGE} --cpp ${WORK}/refused.cpp ${case}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "^${src}: ${expected}")
    message(SEND_ERROR "source ${src}: expected exit 1 and '${src}: ${expected}', got ${rc}: '${err}'")
  endif()
endforeach()
foreach(args "--cpp" "--cpp;${WORK}/x.cpp;--catalogue;ERRS" "--bogus" "--index;${WORK}/index.txt")
  execute_process(COMMAND ${RESFORGE} ${args} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "^resforge: [^\n]+\nusage: resforge [^\n]+\n$")
    message(SEND_ERROR "usage error '${args}': expected exit 2 and a one-line usage, got ${rc}: '${err}'")
  endif()
endforeach()

# An empty resource: the generated table must still compile (C++ has no
# empty array), and keep the size 0.
file(WRITE ${WORK}/empty.bin "")
execute_process(COMMAND ${RESFORGE} --cpp ${WORK}/empty.cpp --raw EMPTY ${WORK}/empty.bin
  RESULT_VARIABLE rc)
execute_process(COMMAND ${RESFORGE} --rc ${WORK}/empty.rc --raw EMPTY ${WORK}/empty.bin
  RESULT_VARIABLE rc_rc)
file(READ ${WORK}/empty.cpp empty_cpp)
if(NOT rc EQUAL 0 OR NOT rc_rc EQUAL 0 OR NOT empty_cpp MATCHES "\"EMPTY\", \"USER\", user0, 0}")
  message(SEND_ERROR "empty resource: exit ${rc}, ${rc_rc}: ${empty_cpp}")
endif()
if(CXX)
  execute_process(COMMAND ${CXX} -std=c++17 -pedantic-errors -fsyntax-only -I${SOURCE_DIR}
    ${WORK}/empty.cpp RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "the table of an empty resource does not compile: ${err}")
  endif()
endif()

if(WINDRES)
  foreach(script good keywords empty)
    execute_process(COMMAND ${WINDRES} -i ${WORK}/${script}.rc -o ${WORK}/${script}.res.o
      RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "windres on ${script}.rc: exit ${rc}: ${err}")
    endif()
  endforeach()
endif()

# An older generation: version 0 has no count field.
file(WRITE ${WORK}/old_index.txt "err${T}3760\n")
execute_process(COMMAND ${RESFORGE} --rc ${WORK}/old.rc --header-version 0
  --index ${WORK}/old_index.txt RESULT_VARIABLE rc)
file(READ ${WORK}/old.rc.INDEX.bin index HEX)
string(HEX "err\t3760\r\n" lines)
if(NOT rc EQUAL 0 OR NOT index STREQUAL "00dc000000000000${lines}00000d0a")
  message(SEND_ERROR "version 0 index: ${rc} ${index}")
endif()
