#!/usr/bin/env bash
# Reads a CTest run made with --repeat until-pass:N and prints one line naming
# every test that failed at least once and passed on a later run (CTest itself
# reports those as plain "Passed"):
#
#   retried-tests.sh CTEST_OUTPUT      ->  "retried tests: none"  or
#                                          "retried tests (failed, then passed): A, B"
set -euo pipefail
sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$1" | awk '
  # "3/9 Test #12: name .....***Failed  0.2 sec" (also ***Timeout, ***Exception)
  /Test +#[0-9]+: / && /\*\*\*/ {
    name = $0
    sub(/.*Test +#[0-9]+: /, "", name)
    sub(/ .*/, "", name)
    if (!(name in failed)) { failed[name] = 1; order[++count] = name }
  }
  /^The following tests FAILED:/ { listing = 1; next }
  listing && /^[[:space:]]*[0-9]+ - / {
    name = $0
    sub(/^[[:space:]]*[0-9]+ - /, "", name)
    sub(/ \(.*$/, "", name)
    final[name] = 1
    next
  }
  { listing = 0 }
  END {
    list = ""
    for (i = 1; i <= count; i++)
      if (!(order[i] in final)) list = list (list == "" ? "" : ", ") order[i]
    print (list == "" ? "retried tests: none" : "retried tests (failed, then passed): " list)
  }'
