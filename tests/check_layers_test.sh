#!/bin/sh
# The layer checker finds an include that reaches up, and accepts one that
# reaches down. usage: check_layers_test.sh CHECK_LAYERS
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/memory" "$work/shell"
printf '#include "platform/options.h"\n' > "$work/memory/down.cpp"
printf '#include "memory/memory.h"\n#include "disk/drivers.h"\n' > "$work/shell/down.cpp"
"$check" "$work" || { echo "FAIL: includes that reach down were refused"; exit 1; }
printf '#include "shell/emulator.h"\n' > "$work/memory/up.cpp"
out=$("$check" "$work") && { echo "FAIL: memory/ including shell/ was accepted"; exit 1; }
echo "$out" | grep -q 'up.cpp:1: memory/ may not include shell/' || { echo "FAIL: message: $out"; exit 1; }
echo "layer checks passed"
