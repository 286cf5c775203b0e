#!/usr/bin/env bash
# Installs what is missing, builds an optimised tree and starts Quirefold.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" release
program="$top/build/release/src/app/quirefold"
# Quirefold runs without the desktop entry; only "quirefold:" links from other programs need it.
if ! "$top/scripts/register-desktop-entry.sh" "$program"; then
  echo "run.sh: could not register Quirefold with the desktop (see above): \"quirefold:\" links will not open it." >&2
fi
exec "$program" "$@"
