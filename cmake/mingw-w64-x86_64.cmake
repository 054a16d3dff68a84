# Cross build of the Windows edition with MinGW-w64 (64-bit, posix thread model).
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DKORVANE_WINDOWS_DEPS=build-win/deps
#
# The posix thread model is the one whose libstdc++ has std::mutex and std::thread.
# Programs link libgcc, libstdc++ and winpthread statically, so an .exe runs under Wine
# (and on Windows) without DLLs next to it. Tests run under Wine through CTest's
# cross-compiling emulator (scripts/wine-run.sh), in a private prefix in the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVANE_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KORVANE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KORVANE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries built for Windows by scripts/build-windows-deps.sh.
set(KORVANE_WINDOWS_DEPS "" CACHE PATH "Prefix of the libraries built for the Windows edition")
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_MINGW_TRIPLE})
if(KORVANE_WINDOWS_DEPS)
    get_filename_component(_korvane_deps "${KORVANE_WINDOWS_DEPS}" ABSOLUTE)
    list(PREPEND CMAKE_FIND_ROOT_PATH "${_korvane_deps}")
    list(PREPEND CMAKE_PREFIX_PATH "${_korvane_deps}")
endif()
# pkg-config sees the Windows libraries only, never the build machine's.
set(_korvane_pc_dirs /usr/${KORVANE_MINGW_TRIPLE}/lib/pkgconfig)
if(KORVANE_WINDOWS_DEPS)
    list(PREPEND _korvane_pc_dirs "${_korvane_deps}/lib/pkgconfig")
endif()
string(REPLACE ";" ":" _korvane_pc_dirs "${_korvane_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_korvane_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries first (zlib ships both libz.a and an import library).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Every test program runs under Wine; the prefix lives in the build folder.
set(KORVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix the tests run in")
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh;--prefix=${KORVANE_WINEPREFIX}")
