#!/usr/bin/env bash
# Builds the page application into dist/ when its inputs changed since the last build:
# the page sources (tests aside), the lock file, the installed packages, the Vite and
# TypeScript settings and the VITE_ variables of the environment. Vite writes into a
# staging folder; only files whose bytes differ are copied into dist/, so the host's
# asset table (keyed on the times of dist/'s files) is rebuilt only for a real change.
set -euo pipefail
cd "$(dirname "$0")/.."

out=dist
stamp=node_modules/.korvane-page-stamp
settings=$(env | grep '^VITE_' | LC_ALL=C sort || true)
inputs=(web package.json package-lock.json vite.config.ts tsconfig.json node_modules/.korvane-lock-stamp)

up_to_date() {
  [ -f "$out/index.html" ] && [ -f "$stamp" ] || return 1
  [ "$(cat "$stamp")" == "$settings" ] || return 1
  # Folders count too: their times change when a file is added, removed or renamed.
  local newer
  newer=$(find "${inputs[@]}" -newer "$stamp" ! -name '*.test.ts' ! -name '*.test.tsx' -print -quit 2>/dev/null)
  [ -z "$newer" ]
}

if [ "${1:-}" != "--force" ] && up_to_date; then
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-page-XXXXXX")
trap 'rm -rf "$work"' EXIT
stage="$work/dist"
# The time the build started, given to the stamp at the end, so a source saved
# during the build counts as newer next time.
touch "$work/started"
npx vite build --logLevel warn --outDir "$stage" --emptyOutDir

mkdir -p "$out"
copied=0
while IFS= read -r -d '' file; do
  if ! cmp -s "$stage/$file" "$out/$file"; then
    mkdir -p "$(dirname "$out/$file")"
    cp "$stage/$file" "$out/$file"
    copied=$((copied + 1))
  fi
done < <(cd "$stage" && find . -type f -print0)
removed=0
while IFS= read -r -d '' file; do
  if [ ! -f "$stage/$file" ]; then
    rm -f "$out/$file"
    removed=$((removed + 1))
  fi
done < <(cd "$out" && find . -type f -print0)
find "$out" -mindepth 1 -type d -empty -delete
echo "page: $copied file(s) of $out/ written, $removed removed"

printf '%s' "$settings" > "$stamp"
touch -r "$work/started" "$stamp"
