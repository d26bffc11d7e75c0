# Cross build of the 32-bit Windows console program with MinGW-w64 (the posix
# thread model, whose libstdc++ has std::thread), tested under Wine:
#   cmake -S . -B build/win -G Ninja --toolchain cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TESSARCA_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSARCA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARCA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARCA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TESSARCA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest (and test discovery) start the Windows test binary through Wine.
find_program(TESSARCA_WINE wine)
if(TESSARCA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSARCA_WINE})
endif()
