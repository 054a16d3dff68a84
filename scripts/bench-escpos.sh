#!/usr/bin/env bash
# Receipt throughput of the page's ESC/POS layouts (on demand, never part of `make test`).
# The page ships as one bundle, so the benchmark is bundled the same way before it runs;
# without the bundler it runs through tsx, whose module wrappers make every figure slower.
set -euo pipefail
cd "$(dirname "$0")/.."
script=bench/escpos/receipt-throughput.ts
if [ -x node_modules/.bin/esbuild ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  node_modules/.bin/esbuild "$script" --bundle --platform=node --format=esm \
    --outfile="$out/receipt-throughput.mjs" --log-level=warning
  node "$out/receipt-throughput.mjs"
else
  npx tsx "$script"
fi
