#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest: unit tests, the Secret
# Service tests (each starts its own D-Bus session and keyring) and the end-to-end tests, all on
# a virtual display. VQ_BUILD_DIR and VQ_CMAKE_ARGS choose another build (see build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
# Test runs never touch the user's own profile, keyring or sign-in files.
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR VARQO_SIGNIN_DIR
xvfb-run -a -s "-screen 0 1920x1080x24" \
  dbus-run-session -- ctest --test-dir "${VQ_BUILD_DIR:-build}" --output-on-failure \
  -j"${VQ_JOBS:-$(nproc)}" "$@"
