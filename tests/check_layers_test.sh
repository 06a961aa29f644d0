#!/bin/sh
# The layer checker, on a copy of the layer list in a tree of its own: it
# accepts includes that reach down, and finds one that reaches up, one into
# a folder the list does not name (and that folder itself), and the same in
# tests/. usage: check_layers_test.sh CHECK_LAYERS LAYER_LIST
set -u
check=$1
list=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $1"; exit 1; }
mkdir -p "$work/src/memory" "$work/src/shell" "$work/tests/memory"
cp "$list" "$work/src/layers.txt"
printf '#include "platform/options.h"\n' > "$work/src/memory/down.cpp"
printf '#include "memory/memory.h"\n#include "disk/drivers.h"\n' > "$work/src/shell/down.cpp"
printf '#include "memory/memory_fixture.h"\n#include "platform/options.h"\n' > "$work/tests/memory/down_test.cpp"
"$check" "$work" || fail "includes that reach down were refused"

expect() { # what the checker must say of the tree as it now is
    out=$("$check" "$work") && fail "accepted: $1"
    echo "$out" | grep -qF "$2" || fail "message for $1: $out"
}
printf '#include "shell/emulator.h"\n' > "$work/src/memory/up.cpp"
expect "memory/ including shell/" "up.cpp:1: memory/ may not include shell/"
rm "$work/src/memory/up.cpp"

# A new folder that the list does not name, which memory/ includes.
mkdir "$work/src/scsi"
printf '#pragma once\n' > "$work/src/scsi/bus.h"
printf '#include "scsi/bus.h"\n' > "$work/src/memory/planted.cpp"
expect "memory/ including a new folder" "planted.cpp:1: memory/ may not include scsi/"
expect "a folder the list does not name" "src/scsi: a folder that src/layers.txt does not name"
rm -r "$work/src/scsi" "$work/src/memory/planted.cpp"

mkdir "$work/tests/cpu"
printf '#include "disk/drivers.h"\n' > "$work/tests/cpu/up_test.cpp"
expect "tests/cpu/ including disk/" "up_test.cpp:1: cpu/ may not include disk/"
rm "$work/tests/cpu/up_test.cpp"
mkdir "$work/tests/scsi"
expect "a test folder the list does not name" "tests/scsi: a folder that src/layers.txt does not name"
echo "layer checks passed"
