#!/usr/bin/env bash
# scripts/test-all.sh with two stand-in suites, one failing: its last line gives each
# suite's time beside the whole run's, counted from the start that `make test` hands it
# (here 100 s before), and the failing suite still fails the run.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-test-all.XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/scripts"
cp "$here/../test-all.sh" "$dir/scripts/"
printf '#!/usr/bin/env bash\necho quick suite on stand-in\n' >"$dir/scripts/test-quick.sh"
printf '#!/usr/bin/env bash\nsleep 1\necho broken\nexit 1\n' >"$dir/scripts/test-broken.sh"
KORVANE_SUITES="quick broken" KORVANE_RUN_STARTED=$(($(date +%s) - 100)) bash "$dir/scripts/test-all.sh" >"$dir/out" 2>&1
status=$?
last=$(tail -n 1 "$dir/out")
pattern='^time: before the suites \(build\) 1[0-9][0-9] s, quick [0-9]+ s, broken [1-9][0-9]* s; whole run 1[0-9][0-9] s \([12] min [0-9]+ s\)$'
if [ "$status" -eq 0 ] || ! [[ $last =~ $pattern ]]; then
  echo "status $status (expected non-zero); last line:"
  echo "  $last"
  echo "expected it to match: $pattern"
  cat "$dir/out"
  exit 1
fi
echo "test-all.sh ends with each suite's time and the whole run's"
