# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix threads);
# the programs built run under wine, which ctest and test discovery call
# through the cross-compiling emulator. scripts/windows.sh uses this file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# libraries and packages only from the target's own folders and the
# cross-built dependencies (PLENTH_WINDOWS_DEPS, a list of prefixes), never
# from the build machine's
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${PLENTH_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PLENTH_WINDOWS_DEPS PLENTH_WINE)

if(PLENTH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLENTH_WINE})
endif()

# CGAL (exact predicates without GMP) and spdlog (on fmt) header-only from
# the build machine's Debian headers
set(CGAL_DIR ${CMAKE_CURRENT_LIST_DIR}/windows/CGAL)
set(spdlog_DIR ${CMAKE_CURRENT_LIST_DIR}/windows/spdlog)
