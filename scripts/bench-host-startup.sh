#!/usr/bin/env bash
# Start-up time of the desktop host (process start to the page's load event).
set -euo pipefail
cd "$(dirname "$0")/.."
npx tsx bench/host-startup.ts
