# GoogleTest's CMake functions, with the way the tree's test programs list their tests.
# Include this file rather than GoogleTest itself: including GoogleTest again after it
# would undo the wrapper below.
include_guard(GLOBAL)
include(GoogleTest)

# Every test program of the tree lists its tests when the tests run, not at the end of its
# build: a listing that fails then fails that test run, never the build, and the build
# never starts a test program (nor Wine, for the Windows edition). Every listing has a
# limit that a busy machine meets: GoogleTest's own default of 5 s is crossed under load
# by an ASan program that loads GTK and WebKit, or by a Windows program that starts Wine.
# A listing that reaches its limit still fails the run, so the limit stays finite.
# The module's function is wrapped here, once for the whole tree, so that a new test
# program cannot miss it; a limit a module sets itself counts only when it is longer.
set(KORVANE_TEST_LISTING_LIMIT 300)
function(gtest_discover_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 korvane_listing "" "DISCOVERY_TIMEOUT;DISCOVERY_MODE" "")
    set(limit ${KORVANE_TEST_LISTING_LIMIT})
    if(korvane_listing_DISCOVERY_TIMEOUT GREATER limit)
        set(limit ${korvane_listing_DISCOVERY_TIMEOUT})
    endif()
    _gtest_discover_tests(${target} ${korvane_listing_UNPARSED_ARGUMENTS} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${limit})
endfunction()
