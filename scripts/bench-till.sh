#!/usr/bin/env bash
# Overhead of the print manager and the hardware settings cache (page side).
set -euo pipefail
cd "$(dirname "$0")/.."
npx tsx bench/till/print-path.ts
