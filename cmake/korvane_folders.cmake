# Each folder of tools/ is a library of its own, declared lowest first with
# the folders it uses (the way LLVM lays out its components):
#
#   korvane_tools_folder(plan SOURCES plan.cpp ... USES util bands limits)
#
# makes the static library korvane_plan from tools/plan/ (the sources'
# paths are the folder's) (an INTERFACE
# library for a folder of headers alone), which sees korvane_tools_common
# too. A folder may use only folders
# declared before it, so the folders' graph has no cycle; and every
# `#include "folder/..."` in its files must name itself or a folder it uses,
# so that a new edge, and with it a cycle, fails the configure instead of
# creeping in.
function(korvane_tools_folder folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES")
  set(dir ${KORVANE_TOOLS_DIR}/${folder})
  foreach(used IN LISTS arg_USES)
    if(NOT TARGET korvane_${used})
      message(FATAL_ERROR "tools/${folder} uses tools/${used}, which is not declared before it")
    endif()
  endforeach()

  get_property(folders GLOBAL PROPERTY KORVANE_TOOLS_FOLDERS)
  file(GLOB files ${dir}/*.h ${dir}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" included "${line}")
      # Only the folders of tools/ are held to this ("frame/..." is the library's).
      if(included IN_LIST folders AND NOT included STREQUAL folder AND NOT included IN_LIST arg_USES)
        message(FATAL_ERROR "${file} includes ${included}/, which tools/${folder} does not use: "
                            "add it to its USES (declared before it) or move the code")
      endif()
    endforeach()
  endforeach()

  set(target korvane_${folder})
  list(TRANSFORM arg_USES PREPEND korvane_ OUTPUT_VARIABLE used_targets)
  if(arg_SOURCES)
    list(TRANSFORM arg_SOURCES PREPEND ${dir}/)
    add_library(${target} STATIC ${arg_SOURCES})
    target_include_directories(${target} PUBLIC ${KORVANE_TOOLS_DIR})
    target_link_libraries(${target} PUBLIC korvane_tools_common ${used_targets})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${KORVANE_TOOLS_DIR})
    target_link_libraries(${target} INTERFACE korvane_tools_common ${used_targets})
  endif()
endfunction()

# tools/ and its folders, which the checks above know, set before any is declared.
function(korvane_tools_folders root)
  set(KORVANE_TOOLS_DIR ${root} PARENT_SCOPE)
  set_property(GLOBAL PROPERTY KORVANE_TOOLS_FOLDERS ${ARGN})
endfunction()

# korvane_cross_headers(<target> <header> <package> [PATHS <dir>...]): in a
# cross build, the target compiles against the host's copy of a header-only
# library (say nlohmann/json.hpp, whose folder nlohmann/ is copied; or a
# single header, such as httplib.h), found in /usr/include, or in the PATHS
# alone where they are given (the host's header of that name may be another
# build of the library), taken from a folder of its own so that no other
# host header can be picked up in its place, and as a system header: its
# code is not held to this project's warnings.
function(korvane_cross_headers target header package)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "PATHS")
  if(NOT arg_PATHS)
    set(arg_PATHS /usr/include)
  endif()
  string(REGEX REPLACE "/.*" "" top ${header})
  string(MAKE_C_IDENTIFIER ${top} id)
  find_path(KORVANE_${id}_DIR ${header} NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH PATHS ${arg_PATHS})
  if(NOT KORVANE_${id}_DIR)
    message(FATAL_ERROR "${header} not found: install ${package} (scripts/install-deps)")
  endif()
  set(copy ${CMAKE_BINARY_DIR}/host-headers/${id})
  file(COPY ${KORVANE_${id}_DIR}/${top} DESTINATION ${copy})
  target_include_directories(${target} SYSTEM PRIVATE ${copy})
endfunction()
