#!/usr/bin/env bash
# Registers the built program with the user's desktop, so that "quirefold:" links open it.
# Usage: scripts/register-desktop-entry.sh <path of the quirefold program>
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "$1")
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps"
install -m 644 "$top/packaging/quirefold.svg" "$data/icons/hicolor/scalable/apps/quirefold.svg"
# Exec names the program by its full path, quoted as desktop entries require.
escaped=$(printf '%s' "$program" | sed -e 's/\\/\\\\\\\\/g' -e 's/"/\\\\"/g' -e 's/`/\\\\`/g' -e 's/\$/\\\\$/g')
sed -e "s|^Exec=.*|Exec=\"$escaped\" %u|" "$top/packaging/quirefold.desktop" > "$data/applications/quirefold.desktop.tmp"
mv "$data/applications/quirefold.desktop.tmp" "$data/applications/quirefold.desktop"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$data/applications" || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default quirefold.desktop x-scheme-handler/quirefold 2>/dev/null || true
fi
