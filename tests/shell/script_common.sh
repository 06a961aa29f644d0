# Sourced by the shell tests that run the program on ROMs they make: a work
# folder of the test's own (the current folder from here on, removed at the
# end with every emulator left in $pids, unless KEEP is set), the program
# headless with its data and temporary files in that folder, and the small
# tools the tests build ROMs and wait with.
work=$(mktemp -d)
# The program keeps its default files in a data folder of the test's own.
export XDG_DATA_HOME="$work/data"
pids=""
[ -n "${KEEP:-}" ] || trap 'for p in $pids; do kill -9 $p 2>/dev/null; done; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export KESTROVA_HEADLESS=1
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
cd "$work" || fail "cd"

# Bytes given in hex, as the program's own 68000 code.
hex() { for h in "$@"; do printf "\\$(printf %03o "0x$h")"; done; }
# put FILE OFFSET HEX...: the bytes at that offset of the file.
put() { f=$1; at=$2; shift 2; hex "$@" | dd of="$f" bs=1 seek=$((at)) conv=notrunc status=none; }
# rom FILE: a 512K ROM whose reset vectors start at $400008 with the stack
# at $3F0000; the test puts its code from offset 8.
rom() { head -c 524288 /dev/zero > "$1"; put "$1" 0 00 3F 00 00 00 40 00 08; }
# lines_rom FILE: a different line on standard error every time, for good:
# 2,000 ILLEGALs from $404000, whose handler steps over each (ADDQ.L
# #2,2(A7); RTE), then back to the first.
lines_rom() {
    rom "$1"
    put "$1" 8 21 FC 00 40 00 20 00 10 4E F9 00 40 40 00
    put "$1" 32 54 AF 00 02 4E 73
    LC_ALL=C awk 'BEGIN { for (i = 0; i < 2000; i++) printf "%c%c", 74, 252 }' |
        dd of="$1" bs=1 seek=$((0x4000)) conv=notrunc status=none
    put "$1" $((0x4000 + 4000)) 4E F9 00 40 40 00
}

# wait_for FILE TEXT: until TEXT is in FILE (the program got that far).
wait_for() {
    i=0
    until grep -q "$2" "$1" 2> /dev/null; do
        i=$((i + 1))
        [ $i -le 200 ] || fail "'$2' never appeared in $1"
        sleep 0.05
    done
}
# stop PID SIGNAL WHAT: sends the signal and waits up to 10 s; the exit
# status is left in $status.
stop() {
    kill -s "$2" "$1"
    i=0
    while kill -0 "$1" 2> /dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    kill -0 "$1" 2> /dev/null && { kill -9 "$1"; fail "$3: SIG$2 did not stop the emulator"; }
    wait "$1"
    status=$?
}
