#!/usr/bin/env bash
# Installs what is missing, builds, and starts Korvane. Arguments go to the program (a start
# address on the platform host, or --varqo-signin-state / --varqo-signout).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  case " $* " in
    *" --varqo-signin-state "*|*" --varqo-signout "*) ;;
    *)
      echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset). Start Korvane on a virtual one:" >&2
      echo "  xvfb-run -a build/varqo_shop_store $*" >&2
      exit 1 ;;
  esac
fi
exec build/varqo_shop_store "$@"
