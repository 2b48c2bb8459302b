# Cross build for 32-bit Windows with mingw-w64 (Debian: g++-mingw-w64-i686-posix,
# which g++-mingw-w64-i686 installs).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KORVANE_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "Target triplet of the mingw-w64 tools")
# The compilers of the POSIX thread model: its libstdc++ has std::thread,
# std::mutex and std::condition_variable (on winpthread), which the win32
# model's lacks.
set(CMAKE_C_COMPILER ${KORVANE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANE_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${KORVANE_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${KORVANE_MINGW_PREFIX}-objdump)
set(CMAKE_NM ${KORVANE_MINGW_PREFIX}-nm)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs next to ours: libgcc, libstdc++ and winpthread are linked in
# statically (system DLLs such as KERNEL32 and msvcrt stay imports).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
