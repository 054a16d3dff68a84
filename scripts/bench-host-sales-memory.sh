#!/usr/bin/env bash
# Memory of the desktop host's web process over 300 sales on each print path (raw to a
# private CUPS queue, the browser's print dialog, and the dialog as the fallback of a
# queue that is not there), read every 50 sales.
set -euo pipefail
cd "$(dirname "$0")/.."
npx tsx bench/host-sales-memory.ts
