# The lzpack tool end to end, one case per run:
#   cmake -DCASE=<case> -DLZPACK=<tool> [-DRUN=<emulator>] -DVERSION=<version>
#         -DWORK=<scratch dir> -P lzpack_check.cmake
# Cases: roundtrip, same_file, failure, usage, pipe.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# lzpack(<args>...): runs the tool; sets rc, out and err (line ends as LF).
# The streams go through files: under Wine a pipe stays open for seconds
# after the program has ended.
macro(lzpack)
  execute_process(COMMAND ${RUN} ${LZPACK} ${ARGN} RESULT_VARIABLE rc
    OUTPUT_FILE ${WORK}/stdout.txt ERROR_FILE ${WORK}/stderr.txt)
  file(READ ${WORK}/stdout.txt out)
  file(READ ${WORK}/stderr.txt err)
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
endmacro()

function(expect_same a b what)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
  if(differ)
    message(SEND_ERROR "${what}: ${a} and ${b} differ")
  endif()
endfunction()

# A text of 32000 bytes: 32 blocks of 1000 bytes.
set(in ${WORK}/in.txt)
string(REPEAT "a line of the input, 0123456789\n" 1000 text)
file(WRITE ${in} "${text}")
file(COPY_FILE ${in} ${WORK}/in.copy)

if(CASE STREQUAL "roundtrip")
  lzpack(-b 1000 ${in} ${WORK}/in.lz)
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(SEND_ERROR "packing: exit ${rc}: ${err}")
  endif()
  lzpack(-d ${WORK}/in.lz ${WORK}/in.out)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "unpacking: exit ${rc}: ${err}")
  endif()
  expect_same(${in} ${WORK}/in.out "round trip")

  # An empty file packs into a header and a table: larger than its input,
  # which the tool says, and unpacks to nothing.
  file(WRITE ${WORK}/empty "")
  lzpack(${WORK}/empty ${WORK}/empty.lz)
  if(NOT rc EQUAL 0 OR NOT err MATCHES "^lzpack: warning: [^\n]*empty.lz \\(20 bytes\\) is larger than")
    message(SEND_ERROR "empty input: expected exit 0 and the warning, got ${rc}: ${err}")
  endif()
  lzpack(-d ${WORK}/empty.lz ${WORK}/empty.out)
  file(SIZE ${WORK}/empty.out size)
  if(NOT rc EQUAL 0 OR NOT size EQUAL 0)
    message(SEND_ERROR "empty output: exit ${rc}, ${size} bytes: ${err}")
  endif()

  # A file that is not block-compressed is named and refused; nothing is made.
  lzpack(-d ${in} ${WORK}/plain.out)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "^lzpack: [^\n]*in.txt: not a block-compressed file\n$"
     OR EXISTS ${WORK}/plain.out)
    message(SEND_ERROR "plain input: expected exit 1, the reason and no output, got ${rc}: ${err}")
  endif()

elseif(CASE STREQUAL "same_file")
  # The same file as input and output, by its name, another spelling of it,
  # or a second link, is refused and left as it was.
  lzpack(${in} ${WORK}/in.lz)
  file(COPY_FILE ${WORK}/in.lz ${WORK}/in.lz.copy)
  file(CREATE_LINK ${WORK}/in.lz ${WORK}/link.lz)
  foreach(args "-d;${WORK}/in.lz;${WORK}/in.lz" "-d;${WORK}/in.lz;${WORK}/./in.lz"
               "-d;${WORK}/in.lz;${WORK}/link.lz" "${in};${in}")
    lzpack(${args})
    if(NOT rc EQUAL 1 OR NOT err MATCHES "^lzpack: [^\n]+ and [^\n]+ are the same file\n$")
      message(SEND_ERROR "${args}: expected exit 1 and 'the same file', got ${rc}: ${err}")
    endif()
  endforeach()
  expect_same(${WORK}/in.lz ${WORK}/in.lz.copy "packed input after refusals")
  expect_same(${in} ${WORK}/in.copy "input after refusal")

elseif(CASE STREQUAL "failure")
  # A damaged last block (its check value zeroed) fails the unpacking after
  # the earlier blocks were written: neither an existing output nor a new
  # one shows any of it, and no temporary file stays behind.
  lzpack(-b 1000 ${in} ${WORK}/good.lz)
  file(COPY_FILE ${WORK}/good.lz ${WORK}/bad.lz)
  file(SIZE ${WORK}/bad.lz size)
  math(EXPR at "${size} - 4")
  execute_process(COMMAND dd if=/dev/zero of=${WORK}/bad.lz bs=1 seek=${at} count=4 conv=notrunc
    RESULT_VARIABLE dd_rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT dd_rc EQUAL 0)
    message(FATAL_ERROR "dd could not damage the fixture")
  endif()
  file(WRITE ${WORK}/kept "kept")
  lzpack(-d ${WORK}/bad.lz ${WORK}/kept)
  file(READ ${WORK}/kept kept_text)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "^lzpack: [^\n]*bad.lz: damaged block at offset 31000 "
     OR NOT kept_text STREQUAL "kept")
    message(SEND_ERROR "damaged block over a file: exit ${rc}, file '${kept_text}': ${err}")
  endif()
  lzpack(-d ${WORK}/bad.lz ${WORK}/new)
  if(NOT rc EQUAL 1 OR EXISTS ${WORK}/new)
    message(SEND_ERROR "damaged block: exit ${rc}, output left: ${err}")
  endif()
  file(GLOB left ${WORK}/.lzpack-*)
  if(left)
    message(SEND_ERROR "temporary files left: ${left}")
  endif()

  # A file that cannot be made, read or written is named with the system's
  # reason.
  lzpack(${in} ${WORK}/no/such/dir/out)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "^lzpack: [^\n]*/no/such/dir/out: No such file or directory\n$")
    message(SEND_ERROR "missing directory: exit ${rc}: ${err}")
  endif()
  lzpack(${WORK}/missing ${WORK}/out)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "^lzpack: [^\n]*/missing: No such file or directory\n$")
    message(SEND_ERROR "missing input: exit ${rc}: ${err}")
  endif()
  lzpack(${WORK} ${WORK}/out)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "^lzpack: [^\n]*: Is a directory\n$")
    message(SEND_ERROR "directory input: exit ${rc}: ${err}")
  endif()
  if(NOT RUN AND EXISTS /dev/full)
    # A device is written, not replaced: its write error is reported.
    lzpack(-d ${WORK}/good.lz /dev/full)
    if(NOT rc EQUAL 1 OR NOT err MATCHES "^lzpack: /dev/full: No space left on device\n$")
      message(SEND_ERROR "full device: exit ${rc}: ${err}")
    endif()
  endif()

  if(NOT RUN)
    # Signals (posix). The file-size limit ends the run while the output is
    # written: the temporary file goes with it.
    string(REPEAT "${text}" 8 eight)
    file(WRITE ${WORK}/256k "${eight}")
    execute_process(COMMAND sh -c "ulimit -f 64 && exec \"$@\"" sh ${LZPACK} -l 0 ${WORK}/256k
      ${WORK}/limited.lz RESULT_VARIABLE rc ERROR_QUIET)
    file(GLOB left ${WORK}/.lzpack-*)
    if(rc EQUAL 0 OR left OR EXISTS ${WORK}/limited.lz)
      message(SEND_ERROR "file-size limit: exit ${rc}, left: ${left}")
    endif()
    # A signal ignored when the run starts (nohup) stays ignored: a hang-up
    # while standard input is spooled does not end it.
    file(MAKE_DIRECTORY ${WORK}/tmp)
    execute_process(COMMAND sh -c [[
      trap '' HUP
      mkfifo "$1/fifo" || exit 3
      TMP="$1/tmp" TEMP="$1/tmp" TMPDIR="$1/tmp" "$2" - "$1/hup.lz" < "$1/fifo" & pid=$!
      exec 3> "$1/fifo"
      printf 'before the hang-up\n' >&3
      i=0
      while [ -z "$(ls "$1/tmp")" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i + 1)); done
      sleep 0.2
      kill -HUP $pid
      sleep 0.2
      printf 'after it\n' >&3
      exec 3>&-
      wait $pid
      ]] sh ${WORK} ${LZPACK} RESULT_VARIABLE hup_rc ERROR_VARIABLE hup_err)
    lzpack(-d ${WORK}/hup.lz -)
    if(NOT hup_rc EQUAL 0 OR NOT out STREQUAL "before the hang-up\nafter it\n")
      message(SEND_ERROR "ignored hang-up: exit ${hup_rc}, unpacked '${out}': ${hup_err}")
    endif()
  endif()

elseif(CASE STREQUAL "usage")
  # Usage errors: exit 2, the problem on one line, the usage on the next.
  #      arguments                  what the problem line says
  foreach(case "-x;a;b|unknown option -x"
               "a;-b|-b needs a value"
               "-b;0;a;b|-b \\(block size\\) must be a number from 1 to 65535, not '0'"
               "-b;9x;a;b|must be a number from 1 to 65535, not '9x'"
               "-l;10;a;b|-l \\(compression level\\) must be a number from 0 to 9"
               "-d;-b;512;a;b|-b and -l apply to packing, not to -d"
               "a|an input and an output are needed"
               "a;b;c|only one input and one output")
    string(REPLACE "|" ";" case "${case}")
    list(POP_BACK case expected)
    lzpack(${case})
    if(NOT rc EQUAL 2 OR NOT out STREQUAL ""
       OR NOT err MATCHES "^lzpack: [^\n]*${expected}[^\n]*\nusage: lzpack [^\n]+\n$")
      message(SEND_ERROR "'${case}': expected exit 2, '${expected}' and a usage line, got ${rc}: '${err}'")
    endif()
  endforeach()
  lzpack(--help)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^usage: lzpack .*-b blocksize.*--version" OR NOT err STREQUAL "")
    message(SEND_ERROR "--help: expected exit 0 and the help on standard output, got ${rc}: '${out}' '${err}'")
  endif()
  lzpack(--version)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "lzpack (corvane) ${VERSION}\n")
    message(SEND_ERROR "--version: got ${rc}: '${out}'")
  endif()
  if(NOT RUN AND EXISTS /dev/full)
    # Help that cannot be written is a failure, not a success.
    foreach(option --help --version)
      execute_process(COMMAND ${LZPACK} ${option} OUTPUT_FILE /dev/full RESULT_VARIABLE rc
        ERROR_VARIABLE err)
      if(NOT rc EQUAL 1 OR NOT err STREQUAL "lzpack: standard output: No space left on device\n")
        message(SEND_ERROR "${option} to a full device: expected exit 1 and the reason, got ${rc}: '${err}'")
      endif()
    endforeach()
  endif()

elseif(CASE STREQUAL "pipe")
  # "-" reads standard input and writes standard output; a pipe is spooled.
  # The input passes 4 MiB, and no progress appears off a terminal; its 5120
  # blocks fill the offset table over several runs.
  set(big ${WORK}/big.txt)
  string(REPEAT "${text}" 160 bigtext)
  file(WRITE ${big} "${bigtext}")
  execute_process(COMMAND cat ${big} COMMAND ${RUN} ${LZPACK} -b 1000 - -
    COMMAND ${RUN} ${LZPACK} -d - - OUTPUT_FILE ${WORK}/big.out
    RESULTS_VARIABLE rcs ERROR_FILE ${WORK}/stderr.txt)
  file(READ ${WORK}/stderr.txt err)
  if(NOT rcs STREQUAL "0;0;0" OR NOT err STREQUAL "")
    message(SEND_ERROR "pipe round trip: exits ${rcs}: '${err}'")
  endif()
  expect_same(${big} ${WORK}/big.out "pipe round trip")
  # Standard input and output that are files are used as they are.
  execute_process(COMMAND ${RUN} ${LZPACK} -b 1000 - ${WORK}/s.lz INPUT_FILE ${in} RESULT_VARIABLE rc)
  execute_process(COMMAND ${RUN} ${LZPACK} -d - - INPUT_FILE ${WORK}/s.lz
    OUTPUT_FILE ${WORK}/s.out RESULT_VARIABLE rc2)
  if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
    message(SEND_ERROR "redirected files: exits ${rc}, ${rc2}")
  endif()
  expect_same(${in} ${WORK}/s.out "redirected files")

else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
