# Run after a test program is built: lists its test suites and writes one CTest test per suite.
# Inputs (-D): EXE (the program), DIR (working directory), ENV (one NAME=value or empty),
# WEIGHT (how heavy a test of this program is, for CTest's scheduling), OUT (the file to write).
execute_process(COMMAND "${EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${errors}")
endif()
# Suites start at the margin and end in "." (a typed or value-parameterised one adds a comment);
# their tests follow, indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(suite AND line MATCHES "^  [^ ]")
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()
set(text "")
foreach(suite IN LISTS suites)
  # CTest starts the costliest tests first when it has no timings of its own (a clean build), so a
  # long suite does not start last and hold the run up alone.
  math(EXPR cost "${count_${suite}} * ${WEIGHT}")
  string(APPEND text "add_test([==[${suite}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
         "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${DIR}]==] TIMEOUT 1200 COST ${cost}")
  if(ENV)
    string(APPEND text " ENVIRONMENT [==[${ENV}]==]")
  endif()
  string(APPEND text ")\n")
endforeach()
file(WRITE "${OUT}" "${text}")
