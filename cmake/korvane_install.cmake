# What `cmake --install <build> [--prefix <dir>]` puts where (<lib>, <bin>,
# <include> as GNUInstallDirs gives them):
#
#   <lib>/libKorvane.so.1.1.0, .so.1, .so    the library (Windows: <bin>/Korvane.dll,
#                                            its import library <lib>/Korvane.lib and
#                                            the export table <lib>/Korvane.def)
#   <include>/korvane/korvane.h, version.h   the public header and the version
#   <lib>/cmake/Korvane/                     find_package(Korvane) -> Korvane::Korvane
#   <lib>/pkgconfig/korvane.pc               pkg-config korvane
#   <bin>/korvane-run, korvane-run-bench,    the host program, its runs against a
#         korvane-run-dry                    tester and its dry run
#   <share>/korvane/record.schema.json       the JSON Schema of its run records
#   <share>/korvane/plans/                   the plans and the golden handset's file of tools/plans
#   lib/systemd/system/korvane-station.service, korvane-collect.service
#                                            a station's and the collector's service (Linux),
#                                            ExecStart naming the installed korvane-run
#   <share>/doc/korvane/                     docs/: the documents and their pictures
#
# The stand-in driver only with `--component Simulator`, and never in <lib> or
# <bin>, where a bench's loader looks for the vendor's driver:
#
#   <lib>/korvane/simulator/                 librscmuk2g.so, librscmu200.so (Windows:
#                                            the import libraries)
#   <bin>/korvane-simulator/                 rscmuk2g.dll, rscmu200.dll (Windows)
#   <include>/korvane/simulator/rscmu/       the driver's types and the host's calls
#   find_package(Korvane COMPONENTS Simulator) -> Korvane::Simulator; pkg-config korvane-simulator
include(CMakePackageConfigHelpers)

set(KORVANE_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Korvane)
set(KORVANE_SIMULATOR_LIBDIR ${CMAKE_INSTALL_LIBDIR}/korvane/simulator)
set(KORVANE_SIMULATOR_BINDIR ${CMAKE_INSTALL_BINDIR}/korvane-simulator)
set(KORVANE_SIMULATOR_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/korvane/simulator)

# ---- The library --------------------------------------------------------------
install(TARGETS Korvane EXPORT KorvaneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/korvane/korvane.h ${PROJECT_BINARY_DIR}/include/korvane/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvane)
if(WIN32)
  install(FILES ${KORVANE_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# ---- The host program -----------------------------------------------------------
# The bench program finds libKorvane beside it in <lib>, and the driver where the system's
# loader finds the bench's driver: no search path into the simulator's folder
# (LD_LIBRARY_PATH=<lib>/korvane/simulator runs it against the stand-in).
# korvane-run itself links neither: it hands a run to korvane-run-bench.
if(TARGET korvane-run)
  if(NOT WIN32 AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    file(RELATIVE_PATH _korvane_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(korvane-run-bench PROPERTIES INSTALL_RPATH "$ORIGIN/${_korvane_bin_to_lib}")
    file(RELATIVE_PATH _korvane_bin_to_simulator /${CMAKE_INSTALL_BINDIR} /${KORVANE_SIMULATOR_LIBDIR})
  else()
    set(_korvane_bin_to_simulator ${CMAKE_INSTALL_FULL_LIBDIR}/korvane/simulator)
  endif()
  # The stand-in's folder, which the launcher (launch.cpp) names when a run
  # against a tester finds no driver.
  if(NOT WIN32)
    target_compile_definitions(korvane_launch PRIVATE KORVANE_SIMULATOR_FOLDER="${_korvane_bin_to_simulator}")
  endif()
  install(TARGETS korvane-run korvane-run-bench)
  # For the programs that read its records (docs/results.md, "Checking a record").
  install(FILES ${PROJECT_SOURCE_DIR}/docs/record.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/korvane)
  # The plans and the golden handset's file that docs/calibration.md and the
  # station's documents work with.
  file(GLOB _korvane_plans CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/plans/*.plan
       ${PROJECT_SOURCE_DIR}/tools/plans/*.toml)
  install(FILES ${_korvane_plans} DESTINATION ${CMAKE_INSTALL_DATADIR}/korvane/plans)
  # The services, where systemd looks for a package's units: their ExecStart
  # names korvane-run where this install puts it (the prefix is known only
  # when installing: `cmake --install --prefix` may change it).
  if(NOT WIN32)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
      set(_korvane_installed_bin "${CMAKE_INSTALL_BINDIR}")
    else()
      set(_korvane_installed_bin "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
    endif()
    foreach(_unit korvane-station korvane-collect)
      install(CODE "
        file(READ \"${PROJECT_SOURCE_DIR}/docs/systemd/${_unit}.service\" _text)
        string(REPLACE \"=/usr/local/bin/korvane-run \" \"=${_korvane_installed_bin}/korvane-run \" _text \"\${_text}\")
        file(WRITE \"${PROJECT_BINARY_DIR}/systemd/${_unit}.service\" \"\${_text}\")")
      install(FILES ${PROJECT_BINARY_DIR}/systemd/${_unit}.service DESTINATION lib/systemd/system)
    endforeach()
  endif()
endif()
# The dry run carries its own simulated tester, linked in: no driver library
# beside it that a bench could take for the vendor's.
if(TARGET korvane-run-dry)
  install(TARGETS korvane-run-dry)
endif()

# ---- The documents ----------------------------------------------------------------
file(GLOB _korvane_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${_korvane_docs} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/korvane)

# ---- The stand-in driver: component Simulator, left out unless asked for --------
add_library(korvane_simulator INTERFACE)
if(WIN32)
  target_link_libraries(korvane_simulator INTERFACE rscmu200 rscmuk2g)
else()
  # A host linked against the stand-in finds it at run time without
  # LD_LIBRARY_PATH: a run path to the simulator's folder, computed from where
  # the package is (relocatable). The run path (DT_RUNPATH) serves the host's
  # own dependencies only, and it is libKorvane that needs librscmuk2g.so, so
  # the host records both driver libraries as its own, even where the linker
  # drops unused ones (--as-needed); once loaded they serve libKorvane too.
  if(IS_ABSOLUTE "${KORVANE_SIMULATOR_LIBDIR}")
    set(_korvane_simulator_rpath "${KORVANE_SIMULATOR_LIBDIR}")
  else()
    set(_korvane_simulator_rpath "$<INSTALL_PREFIX>/${KORVANE_SIMULATOR_LIBDIR}")
  endif()
  target_link_libraries(korvane_simulator INTERFACE
    "-Wl,--push-state,--no-as-needed" rscmu200 rscmuk2g "-Wl,--pop-state")
  target_link_options(korvane_simulator INTERFACE
    "$<INSTALL_INTERFACE:LINKER:-rpath,${_korvane_simulator_rpath}>")
endif()
target_include_directories(korvane_simulator INTERFACE $<INSTALL_INTERFACE:${KORVANE_SIMULATOR_INCLUDEDIR}>)
set_target_properties(korvane_simulator PROPERTIES EXPORT_NAME Simulator)
install(TARGETS rscmu200 rscmuk2g korvane_simulator EXPORT KorvaneSimulatorTargets
  RUNTIME DESTINATION ${KORVANE_SIMULATOR_BINDIR} COMPONENT Simulator EXCLUDE_FROM_ALL
  LIBRARY DESTINATION ${KORVANE_SIMULATOR_LIBDIR} COMPONENT Simulator EXCLUDE_FROM_ALL
  ARCHIVE DESTINATION ${KORVANE_SIMULATOR_LIBDIR} COMPONENT Simulator EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/driver/rscmu/types.h ${PROJECT_SOURCE_DIR}/driver/rscmu/host.h
        DESTINATION ${KORVANE_SIMULATOR_INCLUDEDIR}/rscmu COMPONENT Simulator EXCLUDE_FROM_ALL)

# ---- find_package(Korvane [COMPONENTS Simulator]) ---------------------------------
install(EXPORT KorvaneTargets NAMESPACE Korvane:: DESTINATION ${KORVANE_CMAKE_INSTALL_DIR})
install(EXPORT KorvaneSimulatorTargets NAMESPACE Korvane:: DESTINATION ${KORVANE_CMAKE_INSTALL_DIR}
        COMPONENT Simulator EXCLUDE_FROM_ALL)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/KorvaneConfig.cmake INSTALL_DESTINATION ${KORVANE_CMAKE_INSTALL_DIR})
# A host built against 1.x runs with any later 1.y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/KorvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/KorvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/package/KorvaneConfigVersion.cmake
        DESTINATION ${KORVANE_CMAKE_INSTALL_DIR})

# ---- pkg-config: korvane, korvane-simulator ---------------------------------------
# Relocatable: the prefix is found from the .pc file's own place (${pcfiledir}).
set(_korvane_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${_korvane_pc_dir}")
  set(KORVANE_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH _korvane_pc_to_prefix /${_korvane_pc_dir} /)
  string(REGEX REPLACE "/$" "" _korvane_pc_to_prefix "${_korvane_pc_to_prefix}")
  set(KORVANE_PC_PREFIX "\${pcfiledir}/${_korvane_pc_to_prefix}")
endif()
function(korvane_pc_path out dir)  # a directory as the .pc file spells it
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
korvane_pc_path(KORVANE_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
korvane_pc_path(KORVANE_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
korvane_pc_path(KORVANE_PC_SIMULATOR_LIBDIR ${KORVANE_SIMULATOR_LIBDIR})
korvane_pc_path(KORVANE_PC_SIMULATOR_INCLUDEDIR ${KORVANE_SIMULATOR_INCLUDEDIR})
# As with Korvane::Simulator, a host linked against the stand-in gets the run
# path to it and records both driver libraries as its own (see above).
if(WIN32)
  set(KORVANE_PC_SIMULATOR_LIBS "-L\${libdir} -lrscmu200 -lrscmuk2g")
else()
  set(KORVANE_PC_SIMULATOR_LIBS
      "-L\${libdir} -Wl,-rpath,\${libdir} -Wl,--push-state,--no-as-needed -lrscmu200 -lrscmuk2g -Wl,--pop-state")
endif()
foreach(_pc korvane korvane-simulator)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${_pc}.pc.in ${PROJECT_BINARY_DIR}/package/${_pc}.pc @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/package/korvane.pc DESTINATION ${_korvane_pc_dir})
install(FILES ${PROJECT_BINARY_DIR}/package/korvane-simulator.pc DESTINATION ${_korvane_pc_dir}
        COMPONENT Simulator EXCLUDE_FROM_ALL)
