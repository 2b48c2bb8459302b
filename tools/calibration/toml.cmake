# The station's TOML files (tools/calibration/toml_reader.cpp) are read with
# toml++ (Debian's libtomlplusplus-dev), header only.
if(CMAKE_CROSSCOMPILING)
  korvane_cross_headers(korvane_calibration toml++/toml.h libtomlplusplus-dev)
  return()
endif()
find_path(KORVANE_TOMLPLUSPLUS_DIR toml++/toml.h PATHS /usr/include)
if(NOT KORVANE_TOMLPLUSPLUS_DIR)
  message(FATAL_ERROR "toml++/toml.h not found: install libtomlplusplus-dev (scripts/install-deps)")
endif()
if(NOT KORVANE_TOMLPLUSPLUS_DIR STREQUAL "/usr/include")
  # As a system header: its own code is not held to this project's warnings.
  target_include_directories(korvane_calibration SYSTEM PRIVATE ${KORVANE_TOMLPLUSPLUS_DIR})
endif()
