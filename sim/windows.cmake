# The simulator as the two driver DLLs of 32-bit Windows (included by
# sim/CMakeLists.txt when WIN32): rscmuk2g.dll and rscmu200.dll export the
# driver's operations by their plain __stdcall names, as the vendor's DLLs do.
# rscmu200.dll also exports the host's session calls and the call into the one
# device model that rscmuk2g.dll's adapters make.
include(${PROJECT_SOURCE_DIR}/cmake/korvane_windows.cmake)

korvane_driver_dll(rscmuk2g rscmuk2g)
korvane_driver_dll(rscmu200 rscmu200
  RSCMU_init@16 RSCMU_close@4 RSCMU_error_message@12 rscmu_sim_call@16)
# Marked in their file properties as the simulator, never taken for the vendor's.
foreach(_dll rscmuk2g rscmu200)
  korvane_version_resource(${_dll} ${_dll}.dll PRODUCT "Korvane simulated tester"
    DESCRIPTION "Korvane simulated tester: stand-in for the instrument driver's ${_dll}.dll, not the vendor's driver"
    SPECIAL_BUILD "Simulated tester with a virtual handset, for development and tests")
endforeach()
