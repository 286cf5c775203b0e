#!/usr/bin/env bash
# Installs whatever the build needs and is missing, then configures and builds one tree.
# Usage: scripts/setup.sh <release|asan>
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}

missing=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  # Node.js and npm often come from another source than Debian; the commands are what matter.
  if [ "$pkg" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
  if [ "$pkg" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done < "$top/packages.txt"

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

icons="$top/third_party/icons"
if [ ! -f "$icons/node_modules/lucide-static/package.json" ] || \
   [ "$icons/package-lock.json" -nt "$icons/node_modules/.package-lock.json" ]; then
  (cd "$icons" && npm ci --no-audit --no-fund --loglevel=error)
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Paths relative to the checkout, and no build folder in the hash: another clone of the
  # repository reuses the objects this one compiled.
  export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
fi

case "$kind" in
  # One compiler run per target: the Qt, standard library and GoogleTest headers that dominate
  # each file's compile time are parsed once per target instead of once per source. With every
  # source of a target in one run, two files that define a file-local name alike fail here,
  # whichever batches smaller ones would have made.
  release) dir="$top/build/release"; opts=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0) ;;
  # Optimised, so that faults that need inlining show here as they do in the release tree;
  # line tables only: sanitizer reports keep file and line, and the build stays quick.
  # One compiler run per source of the program, as CMake builds by default: each file compiles
  # on its own, including what it uses, and warnings fail the build. Tests compile in batches
  # (tests/CMakeLists.txt): most of a test file's compile is the headers of its framework.
  asan)    dir="$top/build/asan";    opts=(-DCMAKE_BUILD_TYPE=Debug -DQUIREFOLD_SANITIZE=ON -DQUIREFOLD_BENCHMARKS=OFF
                                       "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
                                       -DCMAKE_UNITY_BUILD=OFF) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac

cmake -S "$top" -B "$dir" -G Ninja "${opts[@]}" "${launcher[@]}" >/dev/null
cmake --build "$dir"
