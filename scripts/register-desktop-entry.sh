#!/usr/bin/env bash
# Registers the built program with the user's desktop, so that "quirefold:" links open it.
# Usage: scripts/register-desktop-entry.sh <path of the quirefold program>
# Writes $XDG_DATA_HOME/applications/quirefold.desktop and makes it the handler of the scheme;
# exits non-zero, saying why, when the entry could not be written or registered.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 <path of the quirefold program>" >&2; exit 2; }
program=$(realpath -e -- "$1")
[ -f "$program" ] && [ -x "$program" ] || { echo "$0: $program is not an executable program" >&2; exit 1; }
if ! printf '%s' "$program" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
  echo "$0: the path $program is not valid UTF-8, which a desktop entry cannot hold" >&2
  exit 1
fi

# One argument of an Exec key, as the Desktop Entry Specification asks: quoted only when it holds
# a reserved character, with '"', '`', '$' and '\' escaped inside the quotes; then escaped as a
# string value ('\' doubled, control characters as \n \t \r) and with '%' doubled.
exec_argument() {
  local arg=$1
  case $arg in
    *[[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]*)
      arg=${arg//\\/\\\\}
      arg=${arg//\"/\\\"}
      arg=${arg//\`/\\\`}
      arg=${arg//\$/\\\$}
      arg="\"$arg\""
      ;;
  esac
  arg=${arg//\\/\\\\}
  arg=${arg//$'\n'/\\n}
  arg=${arg//$'\t'/\\t}
  arg=${arg//$'\r'/\\r}
  arg=${arg//%/%%}
  printf '%s' "$arg"
}

data=${XDG_DATA_HOME:-$HOME/.local/share}
applications=$data/applications
mkdir -p "$applications" "$data/icons/hicolor/scalable/apps"
install -m 644 "$top/packaging/quirefold.svg" "$data/icons/hicolor/scalable/apps/quirefold.svg"

entry=$applications/quirefold.desktop
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
exec_line="Exec=$(exec_argument "$program") %u"
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    Exec=*) printf '%s\n' "$exec_line" ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$top/packaging/quirefold.desktop" > "$scratch/quirefold.desktop"
if command -v desktop-file-validate >/dev/null 2>&1 && ! desktop-file-validate "$scratch/quirefold.desktop" >&2; then
  echo "$0: the desktop entry for $program is not valid" >&2
  exit 1
fi
install -m 644 "$scratch/quirefold.desktop" "$entry.tmp"
mv -f "$entry.tmp" "$entry"

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$applications"
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default quirefold.desktop x-scheme-handler/quirefold
fi
