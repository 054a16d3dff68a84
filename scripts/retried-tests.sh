#!/usr/bin/env bash
# Reads a CTest run made with --repeat until-pass:N (and --output-on-failure) and names
# every test that failed at least once and passed on a later run (CTest itself reports
# those as plain "Passed"):
#
#   retried-tests.sh CTEST_OUTPUT
#
# The retry is there for one known fault of Wine: a process that now and then ends at
# start-up without printing anything at all. A failed run that printed something, or that
# ran out of time, is a failure of the test's own, which a pass on the next run must not
# hide: the script then ends with 1. Prints "retried tests: none", or a line per kind:
#
#   retried tests (failed without any output, as Wine's start-up death, then passed): A, B
#   retried tests (failed with output or a time-out, then passed; this fails the suite): C
set -euo pipefail
sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$1" | awk '
  function end_output() { speaking = "" }
  # "3/9 Test #12: name .....***Failed  0.2 sec" (also ***Timeout, ***Exception)
  /Test +#[0-9]+: / {
    end_output()
    if (!/\*\*\*/) next
    name = $0
    sub(/.*Test +#[0-9]+: /, "", name)
    sub(/ .*/, "", name)
    if (!(name in failed)) { failed[name] = 1; order[++count] = name }
    if (/\*\*\*Timeout/) own[name] = 1
    # What --output-on-failure prints after the result line is this run'"'"'s output.
    speaking = name
    next
  }
  /^[[:space:]]*Start +[0-9]+: / || /^[0-9]+% tests passed/ || /^The following tests FAILED:/ { end_output() }
  speaking != "" && /[^[:space:]]/ { own[speaking] = 1; next }
  /^The following tests FAILED:/ { listing = 1; next }
  listing && /^[[:space:]]*[0-9]+ - / {
    name = $0
    sub(/^[[:space:]]*[0-9]+ - /, "", name)
    # Up to the first space, as on the result lines: a parameterised test name goes on
    # with a comment ("  # GetParam() = ...").
    sub(/ .*$/, "", name)
    final[name] = 1
    next
  }
  { listing = 0 }
  END {
    silent = ""; spoken = ""
    for (i = 1; i <= count; i++) {
      name = order[i]
      if (name in final) continue
      if (name in own) spoken = spoken (spoken == "" ? "" : ", ") name
      else silent = silent (silent == "" ? "" : ", ") name
    }
    if (silent == "" && spoken == "") print "retried tests: none"
    if (silent != "") print "retried tests (failed without any output, as Wine'"'"'s start-up death, then passed): " silent
    if (spoken != "") {
      print "retried tests (failed with output or a time-out, then passed; this fails the suite): " spoken
      exit 1
    }
  }'
