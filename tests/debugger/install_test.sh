#!/bin/sh
# `cmake --install` (what `make install` runs) into a staging folder: every
# file lands where a Debian desktop finds it, the desktop entry starts the
# installed program with the desktop's mark, and the installed program finds
# its relay in lib/kestrova and opens its console through it.
# usage: install_test.sh BUILD_DIR FAKE_TERMINAL ROM
set -u
build=$1
terminal=$2
rom=$3
work=$(mktemp -d)
# The program keeps its default files in a data folder of the test's own.
export XDG_DATA_HOME="$work/data"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
prefix=/opt/kestrova-test
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
root=$stage$prefix
for f in bin/kestrova lib/kestrova/kestrova-debug-relay; do
    [ -x "$root/$f" ] || fail "$f is not installed as a program"
done
[ -f "$root/lib/kestrova/kestrova-window.so" ] || fail "the window kit is not installed"
for f in share/kestrova/roms/hello.rom share/applications/kestrova.desktop \
    share/icons/hicolor/scalable/apps/kestrova.svg; do
    [ -f "$root/$f" ] || fail "$f is not installed"
done
entry=$root/share/applications/kestrova.desktop
grep -qx "Exec=env KESTROVA_DESKTOP_START=1 $prefix/bin/kestrova %F" "$entry" || fail "the entry's Exec line"
grep -qx 'MimeType=application/x-macintosh-disk-image;application/x-raw-disk-image;' "$entry" ||
    fail "the entry's disk-image types"
mime=$root/share/mime/packages/kestrova.xml
for glob in image dsk dc42 diskcopy; do
    grep -q "<glob pattern=\"\*.$glob\"/>" "$mime" || fail "the types lack .$glob"
done
[ -f "$root/share/doc/kestrova/README.md" ] || fail "the README is not installed"
grep -qx 'Icon=kestrova' "$entry" || fail "the entry's icon"
grep -qx 'Terminal=false' "$entry" || fail "the entry asks for a terminal"
grep -q '^Categories=.*Emulator;' "$entry" || fail "the entry's categories"

mkdir -m 700 "$work/run"
printf 'q\n' > "$work/typed"
KESTROVA_DESKTOP_START=1 KESTROVA_HEADLESS=1 KESTROVA_TERMINAL="$terminal" XDG_RUNTIME_DIR="$work/run" \
    FAKE_TERMINAL_LOG="$work/log" FAKE_TERMINAL_INPUT="$work/typed" FAKE_TERMINAL_OUTPUT="$work/shown" \
    timeout 60 "$root/bin/kestrova" -D -r "$rom" -p "$work/PRAM" < /dev/null > /dev/null 2>&1 ||
    fail "the installed program exited with $?"
grep -qx "relay=$root/bin/../lib/kestrova/kestrova-debug-relay" "$work/log" ||
    fail "the installed program did not use the installed relay: $(cat "$work/log")"

# The installed program loads its window kit from lib/kestrova: with a display
# that does not answer, it says so in SDL's words, never that the kit is missing.
printf 'q\n' | DISPLAY=:65000 WAYLAND_DISPLAY= timeout 60 "$root/bin/kestrova" -D -r "$rom" \
    -p "$work/PRAM" > /dev/null 2> "$work/err"
! grep -q "kestrova-window" "$work/err" ||
    fail "the installed program did not find its window kit: $(cat "$work/err")"
grep -q "Running without a window" "$work/err" ||
    fail "the installed program did not fall back to running without a window: $(cat "$work/err")"
# make uninstall removes what the install put in place, by the list it left,
# and nothing of the user's: a ROM of their own in our folder, the data folder.
grep -qx 'bin/kestrova' "$root/share/kestrova/installed-files" || fail "no list of the installed files"
installed=$(cat "$root/share/kestrova/installed-files")
printf 'mine' > "$root/share/kestrova/roms/mine.rom"
mkdir -p "$XDG_DATA_HOME/kestrova" && printf 'pram' > "$XDG_DATA_HOME/kestrova/PRAM"
make -s -C "$(dirname "$0")/../.." uninstall DESTDIR="$stage" PREFIX="$prefix" > "$work/uninstall.log" 2>&1 ||
    { cat "$work/uninstall.log"; fail "make uninstall failed"; }
for f in $installed; do
    [ -e "$root/$f" ] && fail "make uninstall left $f"
done
for folder in lib/kestrova share/doc/kestrova; do
    [ -d "$root/$folder" ] && fail "make uninstall left $folder"
done
[ "$(cat "$root/share/kestrova/roms/mine.rom")" = mine ] || fail "make uninstall removed the user's ROM"
[ "$(cat "$XDG_DATA_HOME/kestrova/PRAM")" = pram ] || fail "make uninstall touched the data folder"
make -s -C "$(dirname "$0")/../.." uninstall DESTDIR="$stage" PREFIX="$prefix" > /dev/null 2>&1 &&
    fail "a second make uninstall found something to remove"
echo "install tests passed"
