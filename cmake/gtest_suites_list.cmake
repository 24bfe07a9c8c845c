# Run after a test binary links (see gtest_suites.cmake): lists its tests
# and writes, for CTest, the suites and each suite's filter.
#   -D EXECUTABLE=... -D FILTER=... -D SEPARATE=... -D TIMEOUT=... -D OUTPUT=...
set(arguments --gtest_list_tests)
if(FILTER)
  list(APPEND arguments "--gtest_filter=${FILTER}")
endif()
execute_process(COMMAND "${EXECUTABLE}" ${arguments}
  TIMEOUT ${TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${EXECUTABLE} did not list its tests (${result}):\n${listing}\n${errors}")
endif()

# Suites stand at the start of a line and end with '.'; their tests follow
# indented. Either may carry a "  # TypeParam = ..." or "  # GetParam() = ..."
# note. Test names hold no ';' or '[' (CMake lists), which GoogleTest forbids
# for ';' anyway.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)$" AND suite)
    set(test "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_" OR test MATCHES "^DISABLED_")
      continue()
    endif()
    set(group "${suite}")
    if(SEPARATE AND "${suite}.${test}" MATCHES "${SEPARATE}")
      set(group "${suite}.${test}")
    endif()
    if(NOT DEFINED filter_${group})
      list(APPEND suites "${group}")
      set(filter_${group} "${suite}.${test}")
    else()
      string(APPEND filter_${group} ":${suite}.${test}")
    endif()
  endif()
endforeach()

set(text "set(tw_suites [==[${suites}]==])\n")
foreach(suite IN LISTS suites)
  string(APPEND text "set([==[tw_suite_${suite}]==] [==[${filter_${suite}}]==])\n")
endforeach()
file(WRITE "${OUTPUT}.part" "${text}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
