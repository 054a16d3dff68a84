#!/usr/bin/env bash
# The cache of the Windows libraries (scripts/build-windows-deps.sh), with a stand-in for
# the build and for the archive's source versions: a second run reuses the libraries; a
# change of a source version or of the script builds again; a build that was interrupted
# is never taken as done; the build folder's link points at the cache; a folder of its own
# where the link goes is left alone.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-deps-cache.XXXXXX")
trap 'rm -rf "$dir"' EXIT
tree="$dir/tree"
mkdir -p "$tree/scripts" "$tree/cmake"
cp "$here/../build-windows-deps.sh" "$tree/scripts/"
cp "$here/../../cmake/mingw-w64-x86_64.cmake" "$tree/cmake/"
export KORVANE_CACHE_DIR="$dir/cache"
export KORVANE_DEPS_TEST_STEPS="$dir/steps.sh"
export TEST_DIR="$dir"
cat >"$dir/steps.sh" <<'STEPS'
refresh_source_lists() { :; }
source_version() { sed -n "s/^$1 //p" "$TEST_DIR/versions"; }
build_libraries() {
  echo build >>"$TEST_DIR/builds"
  echo "built from $(cat "$TEST_DIR/versions" | tr '\n' ' ')" >"$prefix/libraries.a"
  if [ -f "$TEST_DIR/interrupt" ]; then
    rm "$TEST_DIR/interrupt"
    kill -KILL $$
  fi
}
STEPS
printf 'brotli 1.0.9-2\nlibsodium 1.0.18-1\ncurl 7.88.1-10\nlibzip 1.7.3-1\n' >"$dir/versions"
: >"$dir/builds"

failures=0
builds() { wc -l <"$dir/builds"; }
# (The outer redirection keeps the shell's word on the killed build off the output.)
run() { { (cd "$tree" && bash scripts/build-windows-deps.sh build-win/deps) >"$dir/out" 2>&1; } 2>/dev/null; }
# check WHAT EXPECTED_BUILDS: one more run, then the number of builds so far.
check() {
  local what=$1 expected=$2
  run
  local status=$?
  if [ "$status" -ne 0 ] || [ "$(builds)" -ne "$expected" ]; then
    echo "FAIL: $what: status $status, $(builds) builds (expected $expected)"
    cat "$dir/out"
    failures=$((failures + 1))
  fi
}

check "a first run builds" 1
[ "$(readlink "$tree/build-win/deps")" = "$dir/cache/windows-deps" ] || { echo "FAIL: the build folder does not point at the cache"; failures=$((failures + 1)); }
grep -q "libzip 1.7.3-1" "$tree/build-win/deps/libraries.a" || { echo "FAIL: the libraries are not reached through the link"; failures=$((failures + 1)); }
check "a second run reuses the libraries" 1

sed -i 's/^curl .*/curl 7.88.1-10+deb12u1/' "$dir/versions"
check "a new source version builds again" 2
check "and is then reused" 2

echo "# a change" >>"$tree/scripts/build-windows-deps.sh"
check "a change of the script builds again" 3

# Interrupted after writing libraries: the next run must not take them as done.
sed -i 's/^brotli .*/brotli 1.0.9-2+deb12u1/' "$dir/versions"
touch "$dir/interrupt"
run && { echo "FAIL: an interrupted build reported success"; failures=$((failures + 1)); }
[ -f "$dir/cache/windows-deps/.key" ] && { echo "FAIL: an interrupted build left a key"; failures=$((failures + 1)); }
check "a run after an interrupted build builds again" 5

# A folder of the build's own at the link's place, not built by this script, is left as it is.
rm "$tree/build-win/deps"
mkdir -p "$tree/build-win/deps"
echo mine >"$tree/build-win/deps/file"
run && { echo "FAIL: a folder of its own at the link's place was taken"; failures=$((failures + 1)); }
[ "$(cat "$tree/build-win/deps/file" 2>/dev/null)" = mine ] || { echo "FAIL: a folder of its own was changed"; failures=$((failures + 1)); }
# One that an earlier version of the script built in the checkout (with its stamp) is replaced.
touch "$tree/build-win/deps/.stamp"
check "an earlier in-tree build gives way to the link" 5
[ -L "$tree/build-win/deps" ] || { echo "FAIL: the earlier in-tree build was not replaced by the link"; failures=$((failures + 1)); }

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "the Windows libraries are built once, again on a change, and never taken half-built"
