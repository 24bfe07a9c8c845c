# tw_gtest_suites(target [TEST_FILTER filter] [TEST_SUFFIX suffix]
#                 [SEPARATE regex] [DISCOVERY_TIMEOUT seconds]
#                 [PROPERTIES name value ...])
#
# Registers a GoogleTest binary's tests with CTest, one entry per test suite
# ("<target>:<Suite><suffix>"), the suite's tests run in one process with an
# explicit filter. One entry per test cost a process start each: with the
# sanitizers and the libraries loaded, about 0.8 s, a third of the whole
# test run on two cores. Each binary passes shuffled in one process, so the
# tests of a suite do not depend on running alone.
#
# Tests whose "Suite.Test" name matches SEPARATE keep an entry and a process
# each ("<target>:Suite.Test").
#
# As with gtest_discover_tests, the binary lists its tests after each link
# (optionally filtered); disabled tests are left out. Where a target is
# registered more than once with the same suffix (tools and the rest), the
# later entries carry their labels (or a number) in brackets.
set(TW_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_suites_list.cmake)

function(tw_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_FILTER;TEST_SUFFIX;SEPARATE;DISCOVERY_TIMEOUT" "PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tw_gtest_suites(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()

  # The suffixes this target was registered with so far (prefixed, so that
  # an empty one still counts as an item); their number numbers this call.
  get_property(calls GLOBAL PROPERTY TW_GTEST_SUITES_CALLS_${target})
  list(LENGTH calls index)
  set(tag "")
  list(FIND calls "suffix${arg_TEST_SUFFIX}" seen)
  if(NOT seen EQUAL -1)
    set(labels "")
    list(FIND arg_PROPERTIES LABELS at)
    if(NOT at EQUAL -1)
      math(EXPR at "${at} + 1")
      list(GET arg_PROPERTIES ${at} labels)
    endif()
    if(labels)
      string(REPLACE ";" "," labels "${labels}")
      set(tag "[${labels}]")
    else()
      math(EXPR number "${index} + 1")
      set(tag "[${number}]")
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY TW_GTEST_SUITES_CALLS_${target} "suffix${arg_TEST_SUFFIX}")

  set(stem "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites${index}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "FILTER=${arg_TEST_FILTER}"
      -D "SEPARATE=${arg_SEPARATE}"
      -D "TIMEOUT=${arg_DISCOVERY_TIMEOUT}"
      -D "OUTPUT=${stem}_list.cmake"
      -P ${TW_GTEST_SUITES_SCRIPT}
    BYPRODUCTS ${stem}_list.cmake
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)

  # Read by CTest: one add_test per suite of the list the build made.
  # The properties come as one flat list: a name (capitals) starts each
  # property, the items up to the next name make its value (LABELS "a;b").
  set(properties "")
  set(value "")
  set(name "")
  foreach(item IN LISTS arg_PROPERTIES ITEMS TW_END)
    if(item MATCHES "^[A-Z][A-Z_]*$")
      if(name)
        string(APPEND properties " ${name} [==[${value}]==]")
      endif()
      set(name "${item}")
      set(value "")
    else()
      list(APPEND value "${item}")
    endif()
  endforeach()
  file(GENERATE OUTPUT "${stem}_include.cmake" CONTENT
"if(EXISTS [==[${stem}_list.cmake]==])
  include([==[${stem}_list.cmake]==])
  foreach(suite IN LISTS tw_suites)
    set(name \"${target}:\${suite}${arg_TEST_SUFFIX}${tag}\")
    add_test(\"\${name}\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${tw_suite_\${suite}}\")
    set_tests_properties(\"\${name}\" PROPERTIES WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]${properties})
  endforeach()
else()
  add_test([==[${target}_NOT_BUILT${index}]==] [==[${target}_NOT_BUILT${index}]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${stem}_include.cmake")
endfunction()
