#!/usr/bin/env bash
# Builds the libraries of the Windows edition once per machine, into a cache outside the
# checkout, and points the build folder at them:
#
#   scripts/build-windows-deps.sh [LINK]          (default: build-win/deps)
#
#   googletest + gmock   Debian's googletest sources (/usr/src/googletest), cross-compiled
#   nlohmann-json        Debian's headers, as they are
#   zlib                 Debian's libz-mingw-w64-dev (found in the MinGW sysroot)
#   brotli, libsodium,   Debian's source packages, fetched with `apt-get source` from the
#   curl (Schannel TLS), archive this machine's apt already uses, cross-compiled as static
#   libzip               libraries only (no tools, no docs, no tests)
#
# The libraries go to $KORVANE_CACHE_DIR/windows-deps (default: ~/.cache/korvane, or
# $XDG_CACHE_HOME/korvane), and LINK becomes a link to that folder. The folder is reused
# while its key holds: this script's content, the toolchain, the compiler, the versions of
# the Debian packages used as they are, and the source versions the archive offers (read
# from private source lists, refreshed on every run; when the archive cannot be reached,
# the lists of the last refresh stand). Any change builds again. The key is written only
# after a complete build, so a folder without it (an interrupted build) is never used.
# One build at a time per machine: a second run waits for the first.
#
# The source look-up uses a private sources list, list folder and cache, so the machine's
# apt set-up is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
script="$root/scripts/$(basename "$0")"

link=${1:-build-win/deps}
cache=${KORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/korvane}
prefix="$cache/windows-deps"
work="$prefix.work"
jobs=${JOBS:-4}
triple=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
log="$work/build.log"

export CC=$triple-gcc-posix CXX=$triple-g++-posix
export AR=$triple-gcc-ar-posix RANLIB=$triple-gcc-ranlib-posix

# --- private apt set-up for `apt-get source` -------------------------------------------
apt_dir="$work/apt"
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=/dev/null"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
  -o "Acquire::Retries=2"
)

# Writes a deb-src line for every deb entry of the machine's apt sources (deb822 files
# and one-line lists), with the same archive, suites, components and keyring.
write_source_list() {
  local out=$1
  : >"$out"
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      BEGIN { enabled = 1 }
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uris != "" && suites != "") {
          n = split(uris, u, " "); m = split(suites, s, " ")
          opt = (signed != "") ? "[signed-by=" signed "] " : ""
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            print "deb-src " opt u[i] " " s[j] " " comps
        }
        types = uris = suites = comps = signed = ""; enabled = 1
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { if (enabled) flush(); else { types = ""; enabled = 1 }; next }
      {
        key = $1; sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "Types") types = $0
        else if (key == "URIs") uris = $0
        else if (key == "Suites") suites = $0
        else if (key == "Components") comps = $0
        else if (key == "Signed-By") signed = $0
        else if (key == "Enabled" && tolower($0) == "no") enabled = 0
      }
      END { if (enabled) flush() }
    ' "$file" >>"$out"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$file" >>"$out"
  done
  sort -u -o "$out" "$out"
  if [ ! -s "$out" ]; then
    echo "build-windows-deps: found no Debian archive in /etc/apt" >&2
    return 1
  fi
}

# Refreshes the private source lists. When the archive cannot be reached, the lists of the
# last refresh stay (apt keeps them), and so do the versions read from them.
refresh_source_lists() {
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  write_source_list "$apt_dir/sources.list"
  if ! timeout 300 apt-get "${apt_opts[@]}" update -qq >"$work/apt-update.log" 2>&1; then
    echo "build-windows-deps: could not refresh the source lists (see $work/apt-update.log);" \
      "the versions of the last refresh stand" >&2
  fi
}

# Newest version of a source package in the private lists.
source_version() {
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -V | tail -n 1
}

# Fetches and unpacks a source package into $work/src/NAME. When the newest version
# cannot be downloaded (a mirror without that update's sources), falls back to the
# release's own version. Prints the unpacked folder.
fetch_source() {
  local name=$1 dest="$work/src/$1"
  rm -rf "$dest"
  mkdir -p "$dest"
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  local spec
  for spec in "$name" ${codename:+"$name/$codename"}; do
    if (cd "$dest" && timeout 600 apt-get "${apt_opts[@]}" source -qq "$spec" >>"$log" 2>&1); then
      local folder
      folder=$(find "$dest" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1)
      sed -n 's/^Version: */'"$name"' /p' "$dest"/*.dsc >>"$prefix/versions.txt"
      echo "$folder"
      return 0
    fi
    echo "build-windows-deps: could not fetch $spec, trying the release's version" >>"$log"
    rm -rf "${dest:?}"/*
  done
  echo "build-windows-deps: could not fetch the sources of $name (see $log)" >&2
  return 1
}

cmake_cross() {
  cmake -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_MESSAGE=NEVER -Wno-dev "$@" >>"$log" 2>&1
}

# --- the key, and the link -------------------------------------------------------------
pkg_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none; }
source_packages=(brotli libsodium curl libzip)

# What the libraries are built from, one line each; built again when any line changes.
cache_key() {
  echo "script $(sha256sum "$script" | cut -c1-16)"
  echo "toolchain $(sha256sum "$toolchain" | cut -c1-16)"
  echo "compiler $($CXX -dumpfullversion 2>/dev/null)"
  echo "googletest $(pkg_version googletest)"
  echo "nlohmann-json $(pkg_version nlohmann-json3-dev)"
  echo "zlib $(pkg_version libz-mingw-w64-dev)"
  local name
  for name in "${source_packages[@]}"; do
    echo "source $name $(source_version "$name")"
  done
}

# LINK names the cache folder. A folder of its own there is replaced only when an earlier
# version of this script built it in this checkout (it holds that version's .stamp).
link_to_cache() {
  if [ -d "$link" ] && [ ! -L "$link" ]; then
    local inside
    inside=$(cd "$link" && pwd -P)
    if [ -f "$link/.stamp" ] && [ "${inside#"$root"/}" != "$inside" ]; then
      rm -rf "$inside"
    else
      echo "build-windows-deps: $link is a folder of its own; move it away to use the libraries in $prefix" >&2
      exit 1
    fi
  fi
  mkdir -p "$(dirname "$link")"
  ln -sfn "$prefix" "$link"
}

# --- googletest + gmock ----------------------------------------------------------------
build_googletest() {
  cmake_cross -S /usr/src/googletest -B "$work/build/googletest" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_build_tests=OFF
  make -C "$work/build/googletest" -j"$jobs" --no-print-directory >>"$log"
  make -C "$work/build/googletest" install --no-print-directory >>"$log"
}

# --- nlohmann-json (headers and the CMake package files) -------------------------------
install_json() {
  cp -r /usr/include/nlohmann "$prefix/include/"
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

# --- brotli: the three libraries, static ----------------------------------------------
build_brotli() {
  local src=$1
  cmake_cross -S "$src" -B "$work/build/brotli" -DBROTLI_DISABLE_TESTS=ON
  make -C "$work/build/brotli" -j"$jobs" --no-print-directory \
    brotlicommon-static brotlidec-static brotlienc-static >>"$log"
  cp -r "$src/c/include/brotli" "$prefix/include/"
  local lib
  for lib in common dec enc; do
    cp "$work/build/brotli/libbrotli$lib-static.a" "$prefix/lib/libbrotli$lib.a"
  done
  local version
  version=$(sed -n 's/^Version: *\([0-9.]*\).*/\1/p' "$src/../"*.dsc | head -n 1)
  cat >"$prefix/lib/pkgconfig/libbrotlicommon.pc" <<EOF
prefix=$prefix
Name: libbrotlicommon
Description: Brotli common dictionary library
Version: $version
Libs: -L\${prefix}/lib -lbrotlicommon
Cflags: -I\${prefix}/include
EOF
  for lib in dec enc; do
    cat >"$prefix/lib/pkgconfig/libbrotli$lib.pc" <<EOF
prefix=$prefix
Name: libbrotli$lib
Description: Brotli ${lib}oder library
Version: $version
Libs: -L\${prefix}/lib -lbrotli$lib -lbrotlicommon
Cflags: -I\${prefix}/include
EOF
  done
}

# --- libsodium: the library only, static ----------------------------------------------
build_sodium() {
  local src=$1
  mkdir -p "$work/build/libsodium"
  # Debian's source is the git tree: the configure script is generated.
  if [ ! -x "$src/configure" ]; then
    (cd "$src" && autoreconf -fi >>"$log" 2>&1)
  fi
  (cd "$work/build/libsodium" &&
    "$src/configure" --host=$triple --prefix="$prefix" --disable-shared --enable-static \
      --disable-ssp --disable-dependency-tracking --quiet >>"$log" 2>&1 &&
    make -C src -j"$jobs" --no-print-directory >>"$log" 2>&1 &&
    make -C src install --no-print-directory >>"$log" 2>&1 &&
    make install-pkgconfigDATA --no-print-directory >>"$log" 2>&1)
  # A static libsodium on Windows must not be declared dllimport by its headers.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DSODIUM_STATIC/' "$prefix/lib/pkgconfig/libsodium.pc"
}

# --- curl: libcurl only, static, HTTP(S) with Windows' own TLS (Schannel) --------------
# curl's own MinGW makefile needs no configure step (its CMake checks take minutes).
build_curl() {
  local src=$1
  mkdir -p "$src/lib/$triple"
  CPPFLAGS="-DHTTP_ONLY -DCURL_STATICLIB -DCURL_DISABLE_LDAP" CFLAGS="-O2" \
    make -C "$src/lib" -f Makefile.mk -j"$jobs" --no-print-directory \
    CFG=-schannel-sspi-ipv6 CC="$CC" AR="$AR" TRIPLET=$triple libcurl.a >>"$log" 2>&1
  cp "$src/lib/libcurl.a" "$prefix/lib/"
  mkdir -p "$prefix/include/curl" "$prefix/lib/cmake/CURL"
  cp "$src/include/curl/"*.h "$prefix/include/curl/"
  local version
  version=$(sed -n 's/^#define LIBCURL_VERSION "\([0-9.]*\).*/\1/p' "$src/include/curl/curlver.h")
  cat >"$prefix/lib/cmake/CURL/CURLConfig.cmake" <<EOF
# libcurl, static, with Schannel: found by find_package(CURL) as CURL::libcurl.
get_filename_component(_curl_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET CURL::libcurl)
  add_library(CURL::libcurl STATIC IMPORTED)
  set_target_properties(CURL::libcurl PROPERTIES
    IMPORTED_LOCATION "\${_curl_prefix}/lib/libcurl.a"
    INTERFACE_INCLUDE_DIRECTORIES "\${_curl_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;secur32;bcrypt;advapi32")
endif()
set(CURL_FOUND TRUE)
set(CURL_VERSION_STRING "$version")
set(CURL_INCLUDE_DIRS "\${_curl_prefix}/include")
set(CURL_LIBRARIES CURL::libcurl)
EOF
  cat >"$prefix/lib/cmake/CURL/CURLConfigVersion.cmake" <<EOF
set(PACKAGE_VERSION "$version")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
EOF
}

# --- libzip: the library only, static, deflate through the zlib above ------------------
build_libzip() {
  local src=$1
  cmake_cross -S "$src" -B "$work/build/libzip" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
  make -C "$work/build/libzip" -j"$jobs" --no-print-directory zip >>"$log" 2>&1
  mkdir -p "$prefix/lib/pkgconfig"
  cp "$work/build/libzip/lib/libzip.a" "$prefix/lib/"
  cp "$src/lib/zip.h" "$work/build/libzip/zipconf.h" "$prefix/include/"
  local version
  version=$(sed -n 's/^#define LIBZIP_VERSION "\([0-9.]*\).*/\1/p' "$work/build/libzip/zipconf.h")
  # A static libzip on Windows must not be declared dllimport by its header.
  cat >"$prefix/lib/pkgconfig/libzip.pc" <<EOF
prefix=$prefix
Name: libzip
Description: library for handling zip archives
Version: $version
Libs: -L\${prefix}/lib -lzip -lz -ladvapi32 -lbcrypt
Cflags: -I\${prefix}/include -DZIP_STATIC
EOF
}

# --- the whole build --------------------------------------------------------------------
# Builds every library into $prefix, which is empty. Ends the script on a failure.
step=""
fail() {
  echo "build-windows-deps: $step failed; the last lines of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
}
build_libraries() {
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  : >"$log"
  set -E
  trap fail ERR
  step="fetching the sources"
  brotli_src=$(fetch_source brotli)
  sodium_src=$(fetch_source libsodium)
  curl_src=$(fetch_source curl)
  libzip_src=$(fetch_source libzip)
  step=nlohmann-json
  install_json
  trap - ERR

  # The builds are independent: run them side by side, each with its own log. Most of
  # their time is spent in single-threaded configure steps, so each gets a share of the jobs.
  jobs=$(((jobs + 1) / 2))
  pids=()
  names=(googletest brotli libsodium curl libzip)
  for name in "${names[@]}"; do
    (
      set -eE
      log="$work/$name.log"
      : >"$log"
      case $name in
        googletest) build_googletest ;;
        brotli) build_brotli "$brotli_src" ;;
        libsodium) build_sodium "$sodium_src" ;;
        curl) build_curl "$curl_src" ;;
        libzip) build_libzip "$libzip_src" ;;
      esac
    ) &
    pids+=($!)
  done
  failed=0
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "build-windows-deps: ${names[$i]} failed; the last lines of $work/${names[$i]}.log:" >&2
      tail -n 30 "$work/${names[$i]}.log" >&2
      failed=1
    fi
  done
  [ "$failed" = 0 ] || exit 1
}

# Tests replace the build step and the look-up of source versions here.
if [ -n "${KORVANE_DEPS_TEST_STEPS:-}" ]; then
  # shellcheck source=/dev/null
  . "$KORVANE_DEPS_TEST_STEPS"
fi

main() {
  mkdir -p "$cache" "$work"
  exec 9>"$cache/windows-deps.lock"
  if ! flock -n 9; then
    echo "build-windows-deps: waiting for another build of the Windows libraries in $prefix"
    flock 9
  fi
  refresh_source_lists
  local want
  want=$(cache_key)
  if [ -f "$prefix/.key" ] && [ "$(cat "$prefix/.key")" = "$want" ]; then
    link_to_cache
    return 0
  fi
  echo "build-windows-deps: building the Windows libraries into $prefix (log: $log)"
  local started
  started=$(date +%s)
  # The old key goes first: from here on the folder is incomplete until the new one is written.
  rm -f "$prefix/.key"
  rm -rf "$prefix" "$work/src" "$work/build"
  mkdir -p "$prefix" "$work/src" "$work/build"
  build_libraries
  printf '%s\n' "$want" >"$prefix/.key.part"
  mv "$prefix/.key.part" "$prefix/.key"
  link_to_cache
  echo "build-windows-deps: done in $(($(date +%s) - started)) s"
}

main
