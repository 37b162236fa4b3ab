#!/usr/bin/env bash
# Configures and builds a Release build in build/. VQ_WERROR=ON makes warnings errors (CI).
# VQ_BUILD_DIR names another build folder and VQ_CMAKE_ARGS adds configure options (the
# sanitizer run uses both).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${VQ_BUILD_DIR:-build}"
# shellcheck disable=SC2086  # VQ_CMAKE_ARGS holds several words on purpose
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVQ_WERROR="${VQ_WERROR:-OFF}" \
  ${VQ_CMAKE_ARGS:-} > "$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
cmake --build "$dir" -j"${VQ_JOBS:-$(nproc)}"
