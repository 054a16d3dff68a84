#!/usr/bin/env bash
# A test program that takes longer to list its tests than GoogleTest's default limit
# (5 s), as one does on a busy machine, neither fails its build nor its test run when
# it is listed the way the tree lists every test program (cmake/KorvaneTestListing.cmake).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-listing.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cat >"$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(listing CXX)
find_package(GTest REQUIRED)
enable_testing()
include("$root/cmake/KorvaneTestListing.cmake")
add_executable(slow_listing slow_listing.cpp)
target_link_libraries(slow_listing GTest::gtest)
gtest_discover_tests(slow_listing PROPERTIES LABELS unit)
CMAKE
cat >"$dir/slow_listing.cpp" <<'CPP'
#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <thread>
TEST(SlowListing, Runs) { SUCCEED(); }
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            std::this_thread::sleep_for(std::chrono::seconds(7));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
CPP
cmake -S "$dir" -B "$dir/build" -G Ninja >"$dir/out" 2>&1 || { cat "$dir/out"; exit 1; }
if ! cmake --build "$dir/build" >"$dir/out" 2>&1; then
  echo "the build failed:"
  cat "$dir/out"
  exit 1
fi
ctest --test-dir "$dir/build" >"$dir/out" 2>&1
status=$?
if [ "$status" -ne 0 ] || ! grep -q "SlowListing.Runs .*Passed" "$dir/out"; then
  echo "the slow listing did not give a passing test run (ctest status $status):"
  cat "$dir/out"
  exit 1
fi
echo "a test program slower to list than 5 s builds, is listed and runs"
