#!/usr/bin/env bash
# All set-up for a fresh Debian 12 machine: system packages, then the npm packages
# of the lock file. Fast when nothing is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-system.sh

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.korvane-lock-stamp
lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_hash" ]; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_hash" > "$stamp"
fi
