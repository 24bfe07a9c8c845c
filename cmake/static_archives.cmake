# Libraries linked in from their archives where the system has them.
#
# Each shared library the program needs is opened, mapped and relocated
# before main runs: a dozen small ones beside the toolkit's cost the start
# about a millisecond, where the same code linked into the program costs
# nothing until it runs. Only the libraries below that the toolkit does not
# load anyway are linked so; one whose archive is missing stays shared.

# tw_prefer_archive(<imported target>): the target's shared library file
# replaced by the archive beside it (lib<name>.a), in every place the
# target names it.
function(tw_prefer_archive target)
  foreach(property INTERFACE_LINK_LIBRARIES IMPORTED_LOCATION IMPORTED_LOCATION_NONE IMPORTED_LOCATION_RELEASE
                   IMPORTED_LOCATION_RELWITHDEBINFO IMPORTED_LOCATION_DEBUG)
    get_target_property(files ${target} ${property})
    if(NOT files)
      continue()
    endif()
    set(result)
    foreach(file IN LISTS files)
      string(REGEX REPLACE "\\.so(\\.[0-9.]+)?$" ".a" archive "${file}")
      if(NOT archive STREQUAL file AND EXISTS "${archive}")
        list(APPEND result "${archive}")
      else()
        list(APPEND result "${file}")
      endif()
    endforeach()
    set_target_properties(${target} PROPERTIES ${property} "${result}")
  endforeach()
endfunction()

# tw_prefer_archives_of(<imported target> ARCHIVES <name>... LIBRARIES <item>...):
# the same, only when the archive of every library the target's own archive
# needs (ARCHIVES) is there too; they follow it on the link line, with the
# libraries it needs that the program loads anyway (LIBRARIES: the fonts',
# PNG's), linked as they are.
function(tw_prefer_archives_of target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ARCHIVES;LIBRARIES")
  set(needed)
  foreach(name IN LISTS arg_ARCHIVES)
    find_library(archive_${name} NAMES lib${name}.a NO_CACHE)
    if(NOT archive_${name})
      return()
    endif()
    list(APPEND needed "${archive_${name}}")
  endforeach()
  get_target_property(before ${target} INTERFACE_LINK_LIBRARIES)
  tw_prefer_archive(${target})
  get_target_property(after ${target} INTERFACE_LINK_LIBRARIES)
  if(NOT before STREQUAL after)
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${needed} ${arg_LIBRARIES})
  endif()
endfunction()
