#!/usr/bin/env bash
# Builds the Debian package of the program from the Release build in build/ and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
cpack --config build/CPackConfig.cmake -B build/package > build/package.log 2>&1 ||
  { cat build/package.log; exit 1; }
ls build/package/*.deb
