#!/bin/sh
# Runs a test program inside a private D-Bus session with its own unlocked gnome-keyring, so that
# Secret Service tests never touch the keyring of the person running them. When no keyring can be
# started the program still runs, with VQ_KEYRING_UNAVAILABLE saying why, and skips those tests.
set -u

work=$(mktemp -d "${TMPDIR:-/tmp}/vq-keyring.XXXXXX") || exit 1
cleanup() { rm -rf "$work"; }
trap cleanup EXIT INT TERM

export HOME="$work/home"
export XDG_DATA_HOME="$work/data"
export XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

if ! command -v dbus-run-session >/dev/null 2>&1; then
  VQ_KEYRING_UNAVAILABLE="dbus-run-session is not installed" "$@"
  exit $?
fi
if ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  VQ_KEYRING_UNAVAILABLE="gnome-keyring-daemon is not installed" "$@"
  exit $?
fi

dbus-run-session -- sh -c '
  if out=$(printf %s "korvane-test-keyring" |
           gnome-keyring-daemon --unlock --components=secrets 2>"$XDG_RUNTIME_DIR/keyring.err"); then
    for line in $out; do
      case "$line" in
        GNOME_KEYRING_CONTROL=*) export "$line" ;;
      esac
    done
    export VQ_KEYRING_READY=1
  else
    export VQ_KEYRING_UNAVAILABLE="gnome-keyring-daemon did not start: $(cat "$XDG_RUNTIME_DIR/keyring.err")"
  fi
  exec "$@"
' sh "$@"
