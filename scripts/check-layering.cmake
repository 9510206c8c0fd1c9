# The layering check: fails when a source file includes a header of a folder above its own.
# Run by ctest (test "layering"), or by hand:
#   cmake -DSRC=src -P scripts/check-layering.cmake
#
# Floors, lowest first. A folder may include its own headers and those of lower floors; two
# folders on one floor do not include each other. A folder's ui/ subfolder (Qt widgets) stands
# on its folder's floor, and only ui/ folders and app/qt/ may include ui/ or app/qt/ headers,
# so that the library stays free of Qt. A new folder gets a floor here before it gets code.
set(QV_FLOORS
  "runtime"
  "storage"
  "databases wordindex"
  "import"
  "readers"
  "maintenance export"
  "browse"
  "tasks"
  "app"
  "cli")

if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<source dir> -P check-layering.cmake")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)

set(floor 0)
foreach(names IN LISTS QV_FLOORS)
  string(REPLACE " " ";" names "${names}")
  foreach(name IN LISTS names)
    set(floor_of_${name} ${floor})
  endforeach()
  math(EXPR floor "${floor} + 1")
endforeach()

file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
set(faults "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" from "${source}")
  if(from STREQUAL source)
    continue()  # a file at the top of src/ belongs to no folder
  endif()
  if(NOT DEFINED floor_of_${from})
    string(APPEND faults "\n  ${source}: folder ${from}/ has no floor")
    continue()
  endif()
  set(from_qt FALSE)
  if(source MATCHES "/ui/" OR source MATCHES "^app/qt/")
    set(from_qt TRUE)
  endif()
  file(STRINGS "${SRC}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" to "${header}")
    if(to STREQUAL header OR NOT DEFINED floor_of_${to})
      continue()  # not a project header named from src/
    endif()
    if(NOT from_qt AND (header MATCHES "/ui/" OR header MATCHES "^app/qt/"))
      string(APPEND faults "\n  ${source}: ${header} (Qt code outside the widgets)")
    elseif(NOT to STREQUAL from AND NOT floor_of_${to} LESS floor_of_${from})
      string(APPEND faults "\n  ${source}: ${header} (${to}/ is not below ${from}/)")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes that run upward:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "layering: ${count} files, every include runs downward")
