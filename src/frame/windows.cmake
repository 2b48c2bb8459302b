# Korvane.dll, the 32-bit Windows library (included by src/CMakeLists.txt when WIN32).
#
#  - Exports: the names of the export list, undecorated, with the list's
#    ordinals, from Korvane.def generated here. The linker resolves each
#    plain name to its __stdcall symbol (--enable-stdcall-fixup).
#  - Imports: the driver operations by plain name from rscmuk2g.dll and
#    rscmu200.dll, through import libraries made from our own .def files
#    (cmake/rscmuk2g.def, cmake/rscmu200.def), so any DLL exporting those
#    names can stand in for the driver; otherwise only KERNEL32.dll and
#    msvcrt.dll (the toolchain links the C++ runtime in).
#  - Installed for hosts (cmake/korvane_install.cmake): Korvane.dll, its import
#    library Korvane.lib and Korvane.def.
include(${PROJECT_SOURCE_DIR}/cmake/korvane_windows.cmake)

set(_korvane_def_text "; The exports of Korvane.dll, generated from src/frame/exports.list.\n")
string(APPEND _korvane_def_text "LIBRARY Korvane.dll\nEXPORTS\n")
foreach(_name _ordinal IN ZIP_LISTS KORVANE_EXPORT_NAMES KORVANE_EXPORT_ORDINALS)
  string(APPEND _korvane_def_text "    ${_name} @${_ordinal}\n")
endforeach()
set(KORVANE_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/Korvane.def CACHE INTERNAL "")
file(CONFIGURE OUTPUT ${KORVANE_DEF_FILE} CONTENT "${_korvane_def_text}")

korvane_import_library(korvane_rscmuk2g_imports ${PROJECT_SOURCE_DIR}/cmake/rscmuk2g.def)
korvane_import_library(korvane_rscmu200_imports ${PROJECT_SOURCE_DIR}/cmake/rscmu200.def)

# korvane_windows_dll(<target>): makes a SHARED library of the library's code
# Korvane.dll: its entry point, export table, driver imports and import
# library. The caller adds the code and a platform; the tests build one on a
# virtual clock.
function(korvane_windows_dll target)
  target_sources(${target} PRIVATE ${KORVANE_WINDOWS_SOURCE_DIR}/dll_main.cpp ${KORVANE_DEF_FILE})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_SOURCE_DIR}/driver)
  # The driver by name from our import libraries, never from a driver build.
  set_property(TARGET ${target} PROPERTY LINK_LIBRARIES
               korvane_rscmuk2g_imports korvane_rscmu200_imports)
  add_dependencies(${target} korvane_rscmuk2g_imports_file korvane_rscmu200_imports_file)
  target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME Korvane IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
  korvane_fix_import_library(${target})
endfunction()
set(KORVANE_WINDOWS_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/frame)

target_sources(Korvane PRIVATE frame/platform_windows.cpp)
korvane_windows_dll(Korvane)
korvane_version_resource(Korvane Korvane.dll PRODUCT Korvane
  DESCRIPTION "Korvane: drives a GSM radio communication tester through its instrument driver")
# The stand-in driver DLLs are built with the library, to run it against.
add_dependencies(Korvane rscmuk2g rscmu200)


option(KORVANE_WINDOWS_TESTS "Build the Windows tests (run under Wine by scripts/test-windows)" ON)
if(KORVANE_WINDOWS_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${PROJECT_BINARY_DIR}/tests/windows)
endif()
