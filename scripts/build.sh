#!/usr/bin/env bash
# Configures and builds a Release build in build/. VQ_WERROR=ON makes warnings errors (CI).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVQ_WERROR="${VQ_WERROR:-OFF}" > build.log 2>&1 ||
  { cat build.log; exit 1; }
cmake --build build -j"${VQ_JOBS:-$(nproc)}"
