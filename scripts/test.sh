#!/usr/bin/env bash
# Installs what is missing, builds the optimised tree that scripts/run.sh starts (one compiler
# run per target) and a tree with AddressSanitizer and UndefinedBehaviorSanitizer (one compiler
# run per source), and runs every test in both.
# Arguments go to ctest in both trees (for example -R Reader).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" release
"$top/scripts/setup.sh" asan
export QT_QPA_PLATFORM=offscreen

# A test that hangs fails after three minutes instead of holding the run; one that ran out
# of time (never one that failed) gets a second run, since a loaded machine can stall one.
run_suite() {
  (cd "$1" && ctest --output-on-failure -j "$(nproc)" --timeout 180 --repeat after-timeout:2 "${@:2}")
}

# What users run. Qt picks a new hash seed per process here; the sanitizer run below fixes it
# at 0, so a result that depends on the seed fails one of the two.
echo "== Tests in the optimised tree"
(unset QT_HASH_SEED; run_suite "$top/build/release" "$@")

echo "== Tests in the sanitizer tree"
# Leaks fail a test; the suppressions name engine leaks we cannot avoid (none at present).
# Freed memory is overwritten, so a read through a dangling pointer in code that is not
# instrumented (the PDF engine, FreeType) sees garbage instead of the old bytes.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:max_free_fill_size=1048576:free_fill_byte=165}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
QT_HASH_SEED=0 run_suite "$top/build/asan" "$@"
