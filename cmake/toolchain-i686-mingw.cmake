# Cross toolchain: 32-bit Windows GUI programs with MinGW-w64 (POSIX threads), linked fully static.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(PYM_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${PYM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PYM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PYM_MINGW_TRIPLE}-windres)

# The dependency prefix comes from the bootstrap (cache variable or environment).
if(NOT PYM_DEPS_PREFIX AND DEFINED ENV{PYM_DEPS_PREFIX})
  set(PYM_DEPS_PREFIX "$ENV{PYM_DEPS_PREFIX}")
endif()
set(PYM_DEPS_PREFIX "${PYM_DEPS_PREFIX}" CACHE PATH "Prefix of the cross-built dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PYM_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${PYM_MINGW_TRIPLE} ${PYM_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DUNICODE -D_UNICODE")
# fmt (and spdlog over it) with a fixed digit separator: no C++ locale machinery in the program.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DUNICODE -D_UNICODE -DFMT_STATIC_THOUSANDS_SEPARATOR=44")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Target programs (tests, the i686 luac) run under Wine through this wrapper.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
