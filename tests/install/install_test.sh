#!/usr/bin/env bash
# install_test.sh layout|package <build dir> <cmake> <cpack>
#   layout:  installs into a DESTDIR under a chosen prefix; every file lands in its place below
#            the prefix and nowhere else, and the desktop entry is valid.
#   package: builds the Debian package and checks its file list and control fields.
set -euo pipefail
what=$1 build=$2 cmake=$3 cpack=$4
id=io.varqo.desktop.shop-store
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The files below the prefix, in the order `find | sort` lists them.
expected_files() {
  printf '%s\n' \
    "bin/varqo_shop_store" \
    "share/applications/$id.desktop" \
    "share/icons/hicolor/128x128/apps/$id.png" \
    "share/icons/hicolor/256x256/apps/$id.png" \
    "share/icons/hicolor/32x32/apps/$id.png"
}

check_tree() {  # <root> <prefix>: the files under root are exactly the expected ones below prefix
  local root=$1 prefix=$2
  diff <(expected_files | sed "s|^|$prefix/|") \
       <(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) ||
    fail "installed files differ from the expected layout (left: expected)"
}

check_icons() {  # <icon theme folder>: each icon is a PNG of the size of its folder
  local theme=$1 size
  for size in 32 128 256; do
    local png="$theme/${size}x${size}/apps/$id.png"
    file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
  done
}

case $what in
  layout)
    DESTDIR="$work/dest" "$cmake" --install "$build" --prefix /opt/korvane > "$work/log" ||
      { cat "$work/log"; fail "cmake --install"; }
    check_tree "$work/dest" opt/korvane
    root="$work/dest/opt/korvane"
    [ -x "$root/bin/varqo_shop_store" ] || fail "the program is not executable"
    desktop-file-validate "$root/share/applications/$id.desktop" || fail "desktop-file-validate"
    # The entry starts the installed program and names the installed icons.
    grep -qx "Exec=varqo_shop_store %u" "$root/share/applications/$id.desktop" ||
      fail "Exec line"
    grep -qx "Icon=$id" "$root/share/applications/$id.desktop" || fail "Icon line"
    check_icons "$root/share/icons/hicolor"
    ;;
  package)
    "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/log" 2>&1 ||
      { cat "$work/log"; fail "cpack"; }
    debs=("$work"/out/*.deb)
    [ ${#debs[@]} -eq 1 ] || fail "expected one package, found ${#debs[@]}"
    deb=${debs[0]}
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort \
      > "$work/files"
    diff <(expected_files | sed 's|^|usr/|') "$work/files" ||
      fail "package files differ from the expected layout (left: expected)"
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = varqo-shop-store ] || fail "Package: $(field Package)"
    [ "$(field Version)" = 1.0.0 ] || fail "Version: $(field Version)"
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture"
    [ -n "$(field Maintainer)" ] || fail "no Maintainer"
    [ -n "$(field Description)" ] || fail "no Description"
    # Depends is read from the linked libraries (the engine, GTK, the keyring client, curl, ICU),
    # plus the installer check's signature verifier.
    depends=$(field Depends)
    for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsecret-1-0 libcurl4 libc6 osslsigncode; do
      grep -Eq "(^|, )$lib( |,|$)" <<< "$depends" || fail "Depends lacks $lib: $depends"
    done
    [ "$(field Recommends)" = "gnome-keyring, speech-dispatcher, fonts-noto-color-emoji" ] ||
      fail "Recommends: $(field Recommends)"
    # The packaged files unpack to the same valid entry and icons.
    dpkg-deb -x "$deb" "$work/root"
    desktop-file-validate "$work/root/usr/share/applications/$id.desktop" ||
      fail "desktop-file-validate (package)"
    check_icons "$work/root/usr/share/icons/hicolor"
    ;;
  *) fail "unknown check $what" ;;
esac
echo "ok: $what"
