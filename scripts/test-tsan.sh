#!/usr/bin/env bash
# The suite but for the end-to-end tests, built with ThreadSanitizer in build-tsan/ (arguments
# go to ctest, as for test.sh). A race report fails the test that made it. scripts/tsan.supp
# leaves unchecked what the uninstrumented system libraries (GLib, GTK, the web engine, libsecret,
# libcurl) touch through the C library; our own code is never suppressed.
set -euo pipefail
cd "$(dirname "$0")/.."
export VQ_BUILD_DIR=build-tsan
export VQ_CMAKE_ARGS="-DVQ_SANITIZE_THREAD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VQ_CMAKE_ARGS:-}"
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:second_deadlock_stack=1:history_size=4"
scripts/test.sh -LE e2e "$@"
