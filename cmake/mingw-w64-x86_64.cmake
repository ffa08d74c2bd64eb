# Cross-compiles for Windows x64 with Debian's MinGW-w64 (posix thread model:
# std::thread, std::mutex and Asio need it).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DPELLORA_WINDOWS_PREFIX="$(scripts/windows-deps.sh)" ...
#
# PELLORA_WINDOWS_PREFIX (cache variable, else the environment) is the prefix of
# the libraries cross-built by scripts/windows-deps.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELLORA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELLORA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELLORA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PELLORA_MINGW_TRIPLET}-windres)

if(NOT PELLORA_WINDOWS_PREFIX AND DEFINED ENV{PELLORA_WINDOWS_PREFIX})
  set(PELLORA_WINDOWS_PREFIX "$ENV{PELLORA_WINDOWS_PREFIX}")
endif()
# try_compile projects read this file again without the main project's cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELLORA_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${PELLORA_MINGW_TRIPLET} ${PELLORA_WINDOWS_PREFIX})
# Libraries, headers and CMake packages come only from the Windows roots; programs
# (code generators, wine, pkg-config) are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must never see the Linux .pc files: only the prefix's.
if(PELLORA_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${PELLORA_WINDOWS_PREFIX}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/${PELLORA_MINGW_TRIPLET}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")

# One self-contained .exe: no libstdc++/libgcc/winpthread DLLs to ship beside it
# or to find when the tests run under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Tests (and gtest_discover_tests) run the .exe files under Wine. Pass
# -DCMAKE_CROSSCOMPILING_EMULATOR= to do without it.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(PELLORA_WINE_PROGRAM wine)
  if(PELLORA_WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PELLORA_WINE_PROGRAM})
  endif()
endif()
