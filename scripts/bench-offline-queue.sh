#!/usr/bin/env bash
# Cost of keeping a sale in the device's offline queue by queue length (on demand only).
set -euo pipefail
cd "$(dirname "$0")/.."
npx tsx bench/pos/offline-queue.ts
