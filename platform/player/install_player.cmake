# Installs the capture player beside the program: its script and the npm
# packages it runs on, copied from this folder into DEST, so that the
# program plays movies for GIF and AVI export wherever its folder goes and
# whether or not the checkout is still there. The packages are copied again
# only when they were installed from another lockfile.
#
#   cmake -DSRC=<platform/player> -DDEST=<program folder>/player -P install_player.cmake
file(MAKE_DIRECTORY "${DEST}")
foreach(name player.mjs package.json package-lock.json)
  file(COPY_FILE "${SRC}/${name}" "${DEST}/${name}" ONLY_IF_DIFFERENT)
endforeach()
set(stamp node_modules/.tw-lockfile.sha256)
if(NOT EXISTS "${SRC}/${stamp}")
  message(WARNING "The capture player's packages are not installed in ${SRC}: run ${SRC}/setup.sh")
  return()
endif()
file(READ "${SRC}/${stamp}" wanted)
set(installed "")
if(EXISTS "${DEST}/${stamp}")
  file(READ "${DEST}/${stamp}" installed)
endif()
if(NOT wanted STREQUAL installed)
  file(REMOVE_RECURSE "${DEST}/node_modules")
  file(COPY "${SRC}/node_modules" DESTINATION "${DEST}")
endif()
