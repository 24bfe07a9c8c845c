# GoogleTest's header precompiled once for the sanitizer build's tests, where
# the compiler cache stands in front of clang (tw_shared_header's other
# case). Parsing it took about a second of each test source's compile, a
# tenth of a cold build.
#
# A precompiled header made the usual way records the folder it was made in
# and the build's own wrapper header, so it differs from clone to clone, and
# the cache, which hashes it whole, would miss every test object of a clone
# standing in another folder. This one is made from the installed header
# itself, from the root folder, written to standard output: the same bytes in
# every build folder of this machine. It takes the options the tests compile
# with that decide how a header is read (language, optimisation, the
# sanitizers, position independence and GoogleTest's own definitions). The
# test targets using Qt compile position-independent code, as Qt asks, and a
# precompiled header serves only code of its own kind: every test source is
# compiled so, and one header serves them all.
#
# tw_testing_pch(target): the target's C++ sources read the header from it;
# a source marked SKIP_PRECOMPILE_HEADERS includes the header as it is.
set(TW_TESTING_PCH OFF)
if(TW_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_COMPILER_LAUNCHER)
  find_file(TW_GTEST_HEADER gtest/gtest.h)
  if(TW_GTEST_HEADER)
    set(TW_TESTING_PCH ON)
  endif()
endif()

if(TW_TESTING_PCH)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" tw_config)
  separate_arguments(tw_pch_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${tw_config}}")
  get_directory_property(tw_dir_options DIRECTORY ${CMAKE_SOURCE_DIR} COMPILE_OPTIONS)
  # The prefix maps name this checkout; they change no declaration.
  list(FILTER tw_dir_options EXCLUDE REGEX "^-ffile-prefix-map=")
  list(APPEND tw_pch_flags ${tw_dir_options} -O0 ${tw_no_coverage} ${CMAKE_CXX20_STANDARD_COMPILE_OPTION})
  foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(values GTest::gtest ${property})
    if(values)
      if(property STREQUAL "INTERFACE_COMPILE_DEFINITIONS")
        list(TRANSFORM values PREPEND "-D")
      endif()
      list(APPEND tw_pch_flags ${values})
    endif()
  endforeach()
  list(JOIN tw_pch_flags " " tw_pch_flags_text)

  set(TW_TESTING_PCH_DIR ${CMAKE_BINARY_DIR}/testing-pch)
  set(tw_pch_script ${TW_TESTING_PCH_DIR}/make-pch.sh)
  # Written only when its text changes: the headers are made again when the
  # options do.
  file(CONFIGURE OUTPUT ${tw_pch_script} @ONLY CONTENT [=[
#!/bin/sh
# make-pch.sh OUTPUT [OPTION...]: GoogleTest's header precompiled, made from
# the root folder so that no build folder is written into it.
out="$1"
shift
# The header is included from standard input, as a source includes it: read
# from the system's folders, it is a system header, whose code the warnings
# leave alone.
cd / && echo "#include <gtest/gtest.h>" |
  "@CMAKE_CXX_COMPILER@" @tw_pch_flags_text@ "$@" -fpch-instantiate-templates -Xclang -fno-pch-timestamp -x c++-header - -o - >"$out.part" &&
  mv "$out.part" "$out"
]=])
  # Named by what makes it, so that the objects made with another header
  # are compiled again: their command lines name it.
  file(MD5 ${tw_pch_script} tw_pch_hash)
  string(SUBSTRING "${tw_pch_hash}" 0 12 tw_pch_hash)
  set(TW_TESTING_PCH_FILE ${TW_TESTING_PCH_DIR}/gtest-${tw_pch_hash}.pch)
  add_custom_command(OUTPUT ${TW_TESTING_PCH_FILE}
    COMMAND sh ${tw_pch_script} ${TW_TESTING_PCH_FILE} ${CMAKE_CXX_COMPILE_OPTIONS_PIC}
    DEPENDS ${tw_pch_script} ${TW_GTEST_HEADER} VERBATIM)
  add_custom_target(tw_testing_pch DEPENDS ${TW_TESTING_PCH_FILE})
endif()

function(tw_testing_pch target)
  add_dependencies(${target} tw_testing_pch)
  target_compile_options(${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIC})
  # A target's options reach only its own objects, where a source's reach every
  # target of the folder compiling it: the header goes to the target, unless
  # one of its sources asks to go without it.
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(chosen "")
  set(skipping OFF)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    get_source_file_property(skip ${source} TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
    if(skip)
      set(skipping ON)
      set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
                   -include gtest/gtest.h)
    else()
      list(APPEND chosen ${source})
    endif()
  endforeach()
  if(NOT skipping)
    target_compile_options(${target} PRIVATE "SHELL:$<$<COMPILE_LANGUAGE:CXX>:-include-pch ${TW_TESTING_PCH_FILE}>")
    return()
  endif()
  foreach(source IN LISTS chosen)
    set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
                 -include-pch ${TW_TESTING_PCH_FILE})
  endforeach()
endfunction()
