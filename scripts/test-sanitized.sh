#!/usr/bin/env bash
# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitized/. Any report fails the test that caused it. Leaks reported inside the web
# engine and GLib (their caches live until exit) are suppressed by scripts/lsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
export VQ_BUILD_DIR=build-sanitized
export VQ_CMAKE_ARGS="-DVQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VQ_CMAKE_ARGS:-}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
exec scripts/test.sh "$@"
