# uninstall.cmake --
#
#     cmake -DMANIFEST=file -P tools/uninstall.cmake
#
#     Removes what an install put in place: each file that MANIFEST lists
#     (one a line, as CMake's install_manifest.txt lists them), below the
#     directory named by the environment's DESTDIR, then each directory
#     that held one of them and is left empty, deepest first, and last
#     MANIFEST itself. A listed file that is already gone is reported and
#     passed over; without MANIFEST there is nothing to do.

if(NOT DEFINED MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(STATUS "Nothing to uninstall: no list of installed files, ${MANIFEST}")
  return()
endif()

file(STRINGS "${MANIFEST}" installed)
set(holders "")
foreach(file IN LISTS installed)
  set(path "$ENV{DESTDIR}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  else()
    message(STATUS "Already gone: ${path}")
  endif()
  get_filename_component(holder "${path}" DIRECTORY)
  list(APPEND holders "${holder}")
endforeach()

# A directory's name begins with the name of each directory above it, so
# that in descending order every directory comes before those above it.
list(REMOVE_DUPLICATES holders)
list(SORT holders ORDER DESCENDING)
foreach(holder IN LISTS holders)
  file(GLOB left LIST_DIRECTORIES true "${holder}/*" "${holder}/.*")
  if(IS_DIRECTORY "${holder}" AND NOT left)
    message(STATUS "Removing the empty directory ${holder}")
    file(REMOVE_RECURSE "${holder}")
  endif()
endforeach()

file(REMOVE "${MANIFEST}")
