#!/bin/sh
# The program as a user starts it: usage text, files found beside the
# executable, orderly shutdown on a signal, the screen dump.
# usage: process_test.sh PATH_TO_KESTROVA
set -u
kestrova=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

export KESTROVA_HEADLESS=1

# -h: exactly the nine usage lines, status 0.
cat > "$work/usage.expected" <<'USAGE'
Kestrova
Summary of command-line options:
  -h                 : Print help
  -f n               : Draw every n-th frame
  -D                 : Start up the built-in debugger
  -E                 : Boot from ROM .EDisk
  -[0123] filename   : Use file instead of fd[0123].image as filedisks
  -r filename        : Use file as ROM image instead of 'ClassicROM'
  -p filename        : Use filename to save PRAM contents
USAGE
"$kestrova" -h > "$work/usage.out" || fail "-h exited with $?"
cmp -s "$work/usage.out" "$work/usage.expected" || fail "-h printed something else"

# A ROM whose reset vectors start a program that is only a hostret: the
# emulation ends at once.
mkdir -p "$work/app" "$work/elsewhere"
cp "$kestrova" "$work/app/kestrova"
head -c 524288 /dev/zero > "$work/app/ClassicROM"
printf '\000\077\000\000\000\100\000\010\377\016' |
    dd of="$work/app/ClassicROM" conv=notrunc status=none

# Started from another folder, the ROM beside the program is found; a
# relative screen dump path is taken from where the user started it.
cd "$work/elsewhere" || fail "cd"
KESTROVA_SCREEN_DUMP=screen.pbm timeout 20 "$work/app/kestrova" > out.txt 2> err.txt ||
    fail "run with ClassicROM beside the program exited with $?"
grep -q "No Macintosh ROM found." err.txt && fail "ClassicROM beside the program was not found"
grep -q "Building CPU table..." out.txt || fail "no 'Building CPU table...'"
[ -f screen.pbm ] || fail "no screen dump"
[ "$(wc -c < screen.pbm)" -eq 21899 ] || fail "screen dump has the wrong size"
[ "$(head -c 11 screen.pbm)" = "$(printf 'P4\n512 342\n')" ] || fail "screen dump is not a P4 PBM"

KESTROVA_SCREEN_DUMP=screen.png timeout 20 "$work/app/kestrova" > /dev/null 2>&1 || fail "png run"
[ "$(head -c 4 screen.png | od -An -c | tr -d ' ')" = "211PNG" ] || fail "screen dump is not a PNG"

# Relative paths on the command line: the folder the user started in
# first, then beside the program. Two ROMs tell which one ran: the one
# that only quits (status 0) and one with a host call no service has
# (status 2).
cp "$work/app/ClassicROM" "$work/elsewhere/my.rom"
cp "$work/app/ClassicROM" "$work/app/my.rom"
printf '\377\015\177\377' | dd of="$work/app/my.rom" bs=1 seek=8 conv=notrunc status=none
timeout 20 "$work/app/kestrova" -r my.rom -p my.pram > /dev/null 2>&1
[ $? -eq 0 ] || fail "-r my.rom: the ROM in the start folder did not run"
[ "$(wc -c < my.pram)" -eq 256 ] || fail "-p my.pram: no parameter RAM file in the start folder"
[ -e "$work/app/my.pram" ] && fail "-p my.pram: written beside the program"
rm my.rom
timeout 20 "$work/app/kestrova" -r my.rom -p my.pram > /dev/null 2>&1
[ $? -eq 2 ] || fail "-r my.rom: the ROM beside the program did not run"
timeout 20 "$work/app/kestrova" -r nothere.rom -p my.pram > out.txt 2> err.txt
[ $? -eq 1 ] || fail "-r nothere.rom: exit status not 1"
[ "$(cat err.txt)" = "Cannot open $(pwd -P)/nothere.rom: No such file or directory." ] ||
    [ "$(cat err.txt)" = "Cannot open $(pwd)/nothere.rom: No such file or directory." ] ||
    fail "-r nothere.rom: $(cat err.txt)"
[ -s out.txt ] && fail "-r nothere.rom: the emulator started"

# Without a ROM: the message once, then the diagnostics ROM; SIGINT, SIGTERM
# and SIGHUP stop it in order.
rm "$work/app/ClassicROM"
for sig in INT TERM HUP; do
    "$work/app/kestrova" > /dev/null 2> err.txt &
    pid=$!
    sleep 1
    kill -s $sig $pid
    i=0
    while kill -0 $pid 2> /dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    kill -0 $pid 2> /dev/null && { kill -9 $pid; fail "SIG$sig did not stop the emulator"; }
    wait $pid || fail "SIG$sig: exit status $?"
    [ "$(grep -c 'No Macintosh ROM found.' err.txt)" -eq 1 ] || fail "'No Macintosh ROM found.' not printed once"
done
# An installed copy, whose folder its user cannot write, keeps its default
# files in the user's data folder: the diagnostics ROM counts its boot in
# the PRAM there (byte 0xFC = 'Q' makes it end by itself).
as_user=""
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv > /dev/null && as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
if [ "$(id -u)" -ne 0 ] || [ -n "$as_user" ]; then
    chmod 0755 "$work"
    data="$work/home/.local/share/kestrova"
    mkdir -p "$work/installed/bin" "$data"
    cp "$kestrova" "$work/installed/bin/kestrova" || fail "cannot copy the program"
    chmod 0555 "$work/installed/bin"
    head -c 256 /dev/zero > "$data/PRAM"
    printf 'Q' | dd of="$data/PRAM" bs=1 seek=252 conv=notrunc status=none
    [ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$work/home"
    (cd "$work/home" && HOME="$work/home" KESTROVA_HEADLESS=1 timeout 60 env -u XDG_DATA_HOME \
        $as_user "$work/installed/bin/kestrova" > /dev/null 2> "$work/installed.err") ||
        fail "installed copy: exit status $? ($(head -c 300 "$work/installed.err"))"
    grep -q "Cannot save parameter RAM" "$work/installed.err" && fail "installed copy: PRAM not saved"
    [ "$(od -An -tx1 -j248 -N4 "$data/PRAM" | tr -d ' ')" = "00000001" ] ||
        fail "installed copy: the boot was not counted in the data folder's PRAM"
    [ -e "$work/installed/bin/PRAM" ] && fail "installed copy: a PRAM beside the program"
fi

echo "process tests passed"
