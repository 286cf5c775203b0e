#!/usr/bin/env bash
# Installs what is missing, builds a tree with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test in it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" asan
export QT_QPA_PLATFORM=offscreen
# Leaks fail a test; the suppressions name engine leaks we cannot avoid (none at present).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$top/build/asan"
# A test that hangs fails after three minutes instead of holding the run; one that ran out
# of time (never one that failed) gets a second run, since a loaded machine can stall one.
ctest --output-on-failure -j "$(nproc)" --timeout 180 --repeat after-timeout:2 "$@"
