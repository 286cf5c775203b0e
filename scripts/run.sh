#!/usr/bin/env bash
# Installs what is missing, builds an optimised tree and starts Quirefold.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" release
"$top/scripts/register-desktop-entry.sh" "$top/build/release/src/app/quirefold" || true
exec "$top/build/release/src/app/quirefold" "$@"
