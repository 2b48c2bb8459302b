# The station's TOML files (tools/calibration/toml_reader.cpp) are read with
# toml++ (Debian's libtomlplusplus-dev), header only. The cross build takes the
# host's copy from a folder of its own, as the store does with nlohmann/json,
# so that no other host header can be picked up in its place.
find_path(KORVANE_TOMLPLUSPLUS_DIR toml++/toml.h NO_CMAKE_FIND_ROOT_PATH PATHS /usr/include)
if(NOT KORVANE_TOMLPLUSPLUS_DIR)
  message(FATAL_ERROR "toml++/toml.h not found: install libtomlplusplus-dev (scripts/install-deps)")
endif()
if(CMAKE_CROSSCOMPILING)
  file(COPY ${KORVANE_TOMLPLUSPLUS_DIR}/toml++ DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/toml-include)
  # As a system header: its own code is not held to this project's warnings.
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/calibration/toml_reader.cpp PROPERTIES
    COMPILE_OPTIONS "-isystem;${CMAKE_CURRENT_BINARY_DIR}/toml-include")
elseif(NOT KORVANE_TOMLPLUSPLUS_DIR STREQUAL "/usr/include")
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/calibration/toml_reader.cpp PROPERTIES
    COMPILE_OPTIONS "-isystem;${KORVANE_TOMLPLUSPLUS_DIR}")
endif()
