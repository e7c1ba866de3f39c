# corvane end to end, one case per run:
#   cmake -DCASE=<case> -DPROGRAM_DIR=<corvane's directory> -DEXE=<file name>
#         [-DRUN=<emulator>] -DSOURCE=<source tree> -DWORK=<scratch dir>
#         -DVERSION=<version> [-DSCRIPT=<name>] [-DUPDATE=ON] -P corvane_check.cmake
# Cases:
#   example   runs examples/macros/<SCRIPT>.cvs to its transcript and compares
#             it with examples/macros/golden/<SCRIPT>.log (line ends
#             normalised; pointers, times, journal and temporary names and the
#             scratch directory masked). UPDATE=ON writes the golden copy.
#   status    the banner, and the exit statuses 0, 1 and 2
#   help      the help file is found beside the program, and names every
#             command the program registers
#
# corvane runs from a copy of its directory with a settings file beside it
# (the data directory, the library path and the locale of the examples), as
# an installed program runs, so no settings of the machine take part.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/run ${WORK}/tmp ${WORK}/bin)
file(COPY ${PROGRAM_DIR}/ DESTINATION ${WORK}/bin)
file(COPY ${SOURCE}/examples/macros/data/ DESTINATION ${WORK}/data)

# The runtime's form of a scratch path: on win32 (under Wine) Z: and
# backslashes.
function(runtime_path path out)
  if(RUN)
    string(REPLACE "/" "\\" path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
runtime_path(${WORK}/data data_dir)
runtime_path(${WORK}/bin module_dir)
file(WRITE ${WORK}/bin/lumadoc.ini
  "[ldoc]\r\nDATA_DIR=${data_dir}\r\nLIBRARY_PATH=${module_dir}\r\nLOCALE=enu\r\n")

# corvane(<args>... [INPUT file]): runs the copy in WORK/run; sets rc, out
# and err (line ends as LF). The streams go through files: under Wine a pipe
# stays open for seconds after the program has ended.
function(corvane)
  cmake_parse_arguments(ARG "" "INPUT" "" ${ARGN})
  if(NOT ARG_INPUT)
    set(ARG_INPUT ${WORK}/empty-input)
    file(WRITE ${ARG_INPUT} "")
  endif()
  set(ENV{TMP} ${WORK}/tmp)
  set(ENV{TEMP} ${WORK}/tmp)
  set(ENV{TMPDIR} ${WORK}/tmp)
  set(ENV{KYT_TESTPKG} 1)
  unset(ENV{CMD_KEEP_JOURNAL_FILES})
  unset(ENV{VERBOSE})
  # The runtime reads the system language from these, the locale's encoding
  # from LOCALE, the pool mode from SH21W32_NOPOOLS; a log of the resource
  # manager goes where KYT_RMGR_LOG says: the machine's values stay out.
  set(ENV{LANG} C)
  unset(ENV{LC_ALL})
  unset(ENV{LC_MESSAGES})
  unset(ENV{LOCALE})
  unset(ENV{SH21W32_NOPOOLS})
  unset(ENV{KYT_RMGR_LOG})
  execute_process(COMMAND ${RUN} ${WORK}/bin/${EXE} ${ARG_UNPARSED_ARGUMENTS}
    WORKING_DIRECTORY ${WORK}/run RESULT_VARIABLE code INPUT_FILE ${ARG_INPUT}
    OUTPUT_FILE ${WORK}/stdout.txt ERROR_FILE ${WORK}/stderr.txt TIMEOUT 120)
  file(READ ${WORK}/stdout.txt o)
  file(READ ${WORK}/stderr.txt e)
  string(REPLACE "\r" "" o "${o}")
  string(REPLACE "\r" "" e "${e}")
  set(rc "${code}" PARENT_SCOPE)
  set(out "${o}" PARENT_SCOPE)
  set(err "${e}" PARENT_SCOPE)
endfunction()

# The parts of a transcript that differ from run to run or from machine to
# machine.
function(mask text out)
  runtime_path(${WORK} work_runtime)
  string(REPLACE "${work_runtime}" "<work>" text "${text}")
  string(REPLACE "${WORK}" "<work>" text "${text}")
  # Temporary and journal names: six unique characters in the scratch
  # directory's tmp.
  string(REGEX REPLACE "<work>([/\\\\])tmp[/\\\\][A-Za-z0-9_.-]+" "<work>\\1tmp\\1<temp>" text "${text}")
  string(REGEX REPLACE "Time was stamped at [0-9.]+ seconds" "Time was stamped at <time> seconds"
    text "${text}")
  string(REGEX REPLACE "clock was reset is: [0-9.e+]+" "clock was reset is: <seconds>"
    text "${text}")
  string(REGEX REPLACE "Journal file from [^\n]*" "Journal file from <date>" text "${text}")
  # ECHO #n shows a pointer on a line of its own.
  string(REGEX REPLACE "(^|\n)0x[0-9a-f]+\n" "\\10x<pointer>\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(CASE STREQUAL "example")
  set(script ${SOURCE}/examples/macros/${SCRIPT}.cvs)
  set(golden ${SOURCE}/examples/macros/golden/${SCRIPT}.log)
  corvane(${script})
  set(transcript ${WORK}/run/${SCRIPT}.log)
  if(NOT EXISTS ${transcript})
    message(FATAL_ERROR "${SCRIPT}: no transcript (exit ${rc}): ${out}${err}")
  endif()
  file(READ ${transcript} text)
  string(REPLACE "\r" "" text "${text}")
  mask("${text}" text)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${SCRIPT}: exit status ${rc}: ${err}")
  endif()
  if(UPDATE)
    file(WRITE ${golden} "${text}")
    message(STATUS "wrote ${golden}")
  else()
    file(WRITE ${WORK}/transcript.log "${text}")
    file(READ ${golden} expected)
    if(NOT text STREQUAL expected)
      execute_process(COMMAND diff -u ${golden} ${WORK}/transcript.log OUTPUT_VARIABLE diff)
      message(SEND_ERROR "${SCRIPT}: the transcript differs from the golden copy:\n${diff}")
    endif()
  endif()

elseif(CASE STREQUAL "status")
  # The banner comes first: name, version, build number, build date, system
  # family ("%s %s #%ld, %s, %s"); then the prompt, and the input ends.
  corvane()
  string(REPLACE "." "\\." version "${VERSION}")
  if(NOT rc EQUAL 0 OR NOT out MATCHES
     "^corvane ${version} #-?[0-9]+, [^,\n]+, [^,\n]+\n\nCommand \\(or '\\?'\\)\\? ")
    message(SEND_ERROR "banner: expected it and the prompt, got ${rc}: '${out}'")
  endif()
  # 0: the end of the input, and QUIT (lines after it are not run).
  file(WRITE ${WORK}/ok.cvs "expect 1 1\n")
  file(WRITE ${WORK}/quit.cvs "QUIT\nexpect 1 2\n")
  file(WRITE ${WORK}/fails.cvs "expect 1 1\nexpect 1 2\nexpect never run\n")
  file(WRITE ${WORK}/missing-word.cvs "expect 1\n")
  foreach(case "ok.cvs|0" "quit.cvs|0" "fails.cvs|1" "missing-word.cvs|1")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 file)
    list(GET case 1 wanted)
    corvane(${WORK}/${file})
    if(NOT rc EQUAL wanted)
      message(SEND_ERROR "${file}: expected exit ${wanted}, got ${rc}: ${out}${err}")
    endif()
  endforeach()
  # An expect that fails in a thread (THREAD) makes the exit status 1 too,
  # and the thread is waited for at the end of the input.
  file(WRITE ${WORK}/child.cvs "expect 1 2\n")
  file(WRITE ${WORK}/parent.cvs "THREAD ../child.cvs ../child.log\nexpect 1 1\n")
  corvane(${WORK}/parent.cvs)
  file(READ ${WORK}/child.log child)
  if(NOT rc EQUAL 1 OR NOT child MATCHES "expect: '1' is not '2'")
    message(SEND_ERROR "a failed expect in a thread: expected exit 1, got ${rc}: '${child}'")
  endif()
  corvane(${WORK}/missing-word.cvs)
  if(NOT out MATCHES "expect: two words are compared, 1 given")
    message(SEND_ERROR "missing word: no message in '${out}'")
  endif()
  corvane(${WORK}/fails.cvs)
  if(NOT out MATCHES "expect: '1' is not '2'\\." OR out MATCHES "never")
    message(SEND_ERROR "a failed expect: the message, and nothing after it: '${out}'")
  endif()
  # Commands from the standard input (not a terminal) end with it: 0, or 1
  # after a failed expect.
  file(WRITE ${WORK}/stdin.txt "expect a a\n")
  corvane(INPUT ${WORK}/stdin.txt)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "standard input: expected exit 0, got ${rc}: ${out}${err}")
  endif()
  file(WRITE ${WORK}/stdin.txt "expect a b\n")
  corvane(INPUT ${WORK}/stdin.txt)
  if(NOT rc EQUAL 1)
    message(SEND_ERROR "standard input with a failed expect: expected exit 1, got ${rc}")
  endif()
  # 2: a macro file that cannot be opened (or is a directory), or wrong
  # arguments.
  foreach(args "${WORK}/no-such-file.cvs|cannot open macro file"
               "${WORK}/tmp|cannot open macro file" "a;b|only one macro file"
               "-x|unknown option -x")
    string(REPLACE "|" ";" args "${args}")
    list(POP_BACK args expected)
    corvane(${args})
    if(NOT rc EQUAL 2 OR NOT err MATCHES "^corvane: [^\n]*${expected}[^\n]*\n"
       OR NOT err MATCHES "usage: corvane \\[macro-file\\]|cannot open")
      message(SEND_ERROR "'${args}': expected exit 2 and '${expected}', got ${rc}: '${err}'")
    endif()
  endforeach()
  corvane(--help)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: corvane \\[macro-file\\]\n")
    message(SEND_ERROR "--help: expected exit 0 and the usage, got ${rc}: '${out}'")
  endif()

elseif(CASE STREQUAL "help")
  # HELP shows the help file beside the program (on the standard error
  # stream, as the driver shows it); an unknown command lists every
  # registered command, and the help file must name each of them.
  file(WRITE ${WORK}/help.cvs "HELP\nno-such-command\n")
  corvane(${WORK}/help.cvs)
  if(NOT rc EQUAL 0 OR NOT err MATCHES "corvane: the runtime's command shell" OR err MATCHES
     "Unable to open help file")
    message(SEND_ERROR "HELP: expected the help file, got ${rc}: '${err}'")
  endif()
  string(REGEX MATCH "SHOWFILE and:\nTime was stamped at [^\n]*\n(.*)" list "${out}")
  set(names "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\n\nCommand.*" "" names "${names}")
  string(REGEX REPLACE "[ \n]" "" names "${names}")
  string(REPLACE "," ";" names "${names}")
  list(LENGTH names count)
  if(count LESS 40)
    message(SEND_ERROR "the command list is short: '${list}'")
  endif()
  file(READ ${WORK}/bin/corvane.hlp help)
  foreach(name IN LISTS names)
    if(name STREQUAL "")
      continue()
    endif()
    if(NOT help MATCHES "[ ,]${name}[ ,\n]")
      message(SEND_ERROR "the help file does not name the command '${name}'")
    endif()
    # Registered in lower case; no name is a built-in word or begins with
    # one that an unregistered word is tried as.
    string(TOUPPER "${name}" upper)
    if(NOT name MATCHES "^[a-z0-9_]+$" OR upper MATCHES
       "^(HELP|ALIAS|UNALIAS|SET|ECHO|TRACEERRS|MACRO|SHOWFILE|THREAD|WAITTHREAD|MUTEXREGION|ENDMUTEXREGION|TRACE|JRNL|JOURNAL|QUIT|DIFTIME|IF_ARCH|ENDIF)$|^(STTIME|ENCODING)")
      message(SEND_ERROR "the command name '${name}' clashes with a built-in word")
    endif()
    # No name is a prefix of another, so every prefix that is unique reaches
    # one command.
    foreach(other IN LISTS names)
      string(FIND "${other}" "${name}" at)
      if(at EQUAL 0 AND NOT other STREQUAL name)
        message(SEND_ERROR "'${name}' is a prefix of '${other}'")
      endif()
    endforeach()
  endforeach()

else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
