# Helpers of the 32-bit Windows build, shared by the library (src/frame/windows.cmake),
# the stand-in driver DLLs (sim/) and the Windows tests (tests/windows/).
#
# __stdcall functions carry a decoration in their object symbols (_Name@N, N the
# bytes of arguments) but are exported by their plain names. The linker can
# export plain names, but the import library it writes alongside then offers
# plain symbols, which a __stdcall caller (referring to _Name@N) cannot link
# against. So every DLL here gets its import library rebuilt by dlltool from
# the DLL's own export table and symbols.
include_guard(GLOBAL)

set(KORVANE_WINDOWS_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

# The import library of a DLL whose exports are listed, decorated, in `def`
# (names as Name@N): for DLLs that are not built here, such as the driver.
#   korvane_import_library(<target> <def>) -> imported target to link against;
# a consumer also adds a dependency on <target>_file, which makes the library.
function(korvane_import_library target def)
  get_filename_component(stem ${def} NAME_WE)
  set(library ${CMAKE_CURRENT_BINARY_DIR}/imports/lib${stem}.a)
  add_custom_command(OUTPUT ${library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/imports
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${def} --output-lib ${library}
    DEPENDS ${def}
    COMMENT "Import library for ${stem}.dll from ${stem}.def")
  add_custom_target(${target}_file DEPENDS ${library})
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${library})
endfunction()

# Rebuilds the import library of DLL target `target` after each link (see above).
function(korvane_fix_import_library target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -DDLL=$<TARGET_FILE:${target}>
      -DIMPORT_LIBRARY=$<TARGET_LINKER_FILE:${target}>
      -DOBJDUMP=${CMAKE_OBJDUMP} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
      -P ${KORVANE_WINDOWS_CMAKE_DIR}/korvane_import_library.cmake
    VERBATIM)
endfunction()

# Makes `target` (a SHARED library) a stand-in for one of the driver's DLLs:
# named as the driver's DLL, exporting the operations listed in cmake/<dll>.def
# and any further decorated names (Name@N) by their plain names, with a usable
# import library.
#   korvane_driver_dll(<target> <dll name without .dll> [extra exports...])
function(korvane_driver_dll target dll)
  file(READ ${KORVANE_WINDOWS_CMAKE_DIR}/${dll}.def operations)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${dll}.def)
  list(JOIN ARGN "\n    " extras)
  if(extras)
    set(extras "    ${extras}\n")
  endif()
  file(CONFIGURE OUTPUT ${def} CONTENT "${operations}${extras}")
  target_sources(${target} PRIVATE ${def})
  target_link_options(${target} PRIVATE -Wl,--kill-at)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${dll})
  korvane_fix_import_library(${target})
endfunction()

# Gives DLL target `target` a version resource: the project's version, the
# product and the file's description, as Windows shows them in the file's
# properties. SPECIAL_BUILD marks a DLL that is not what its name suggests
# (the stand-in driver) with the flag and text Windows has for that.
#   korvane_version_resource(<target> <file name> PRODUCT <text> DESCRIPTION <text>
#                            [SPECIAL_BUILD <text>])
function(korvane_version_resource target file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "PRODUCT;DESCRIPTION;SPECIAL_BUILD" "")
  set(KORVANE_RC_FILE ${file})
  get_filename_component(KORVANE_RC_NAME ${file} NAME_WE)
  set(KORVANE_RC_PRODUCT "${arg_PRODUCT}")
  set(KORVANE_RC_DESCRIPTION "${arg_DESCRIPTION}")
  if(arg_SPECIAL_BUILD)
    set(KORVANE_RC_FLAGS VS_FF_SPECIALBUILD)
    set(KORVANE_RC_EXTRA "      VALUE \"SpecialBuild\", \"${arg_SPECIAL_BUILD}\"\n")
  else()
    set(KORVANE_RC_FLAGS 0)
    set(KORVANE_RC_EXTRA "")
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${KORVANE_RC_NAME}_version.rc)
  configure_file(${KORVANE_WINDOWS_CMAKE_DIR}/korvane_version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
