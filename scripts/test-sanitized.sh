#!/usr/bin/env bash
# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitized/ (arguments go to ctest, as for test.sh). A report fails the test that made it;
# a report of the program that the end-to-end tests start lands in their logs and fails the run.
# Leaks reported inside the web engine and GLib (their caches live until exit) are suppressed by
# scripts/lsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
export VQ_BUILD_DIR=build-sanitized
export VQ_CMAKE_ARGS="-DVQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VQ_CMAKE_ARGS:-}"
export ASAN_OPTIONS="detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
logs="$VQ_BUILD_DIR/tests/e2e/logs"
rm -rf "$logs"
status=0
scripts/test.sh "$@" || status=$?
if [ -d "$logs" ]; then
  reports=$(grep -lE "ERROR: (Address|Leak)Sanitizer|runtime error:" -r "$logs" || true)
  if [ -n "$reports" ]; then
    echo "Sanitizer reports of the program in:" >&2
    echo "$reports" >&2
    [ "$status" -ne 0 ] || status=1
  fi
fi
exit "$status"
