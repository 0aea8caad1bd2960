# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 tool chain
# (g++-mingw-w64-x86-64, which brings x86_64-w64-mingw32-windres).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_brelloquin_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_brelloquin_mingw}-gcc)
set(CMAKE_CXX_COMPILER ${_brelloquin_mingw}-g++)
set(CMAKE_RC_COMPILER ${_brelloquin_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_brelloquin_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
