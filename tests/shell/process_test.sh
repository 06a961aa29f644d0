#!/bin/sh
# The program as a user starts it: usage text, files found beside the
# executable, orderly shutdown on a signal, the screen dump.
# usage: process_test.sh PATH_TO_KESTROVA
set -u
kestrova=$1
work=$(mktemp -d)
# The program keeps its default files in a data folder of the test's own.
export XDG_DATA_HOME="$work/data"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

export KESTROVA_HEADLESS=1

# -h: exactly the ten usage lines, status 0.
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
  -s folder          : Share a host folder with the Macintosh as a disk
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
cp "$work/app/ClassicROM" "$work/quits.rom"

# Started from another folder, a ClassicROM already beside the program is
# found (said in one line); a relative screen dump path is taken from where
# the user started it. Parameter RAM goes to the data folder, made when
# missing, never beside the program.
cd "$work/elsewhere" || fail "cd"
data="$XDG_DATA_HOME/kestrova"
KESTROVA_SCREEN_DUMP=screen.pbm timeout 20 "$work/app/kestrova" > out.txt 2> err.txt ||
    fail "run with ClassicROM beside the program exited with $?"
grep -q "No Macintosh ROM found." err.txt && fail "ClassicROM beside the program was not found"
[ "$(grep -c "Using the ClassicROM beside the program, $work/app/ClassicROM; your files are kept in $data." err.txt)" -eq 1 ] ||
    fail "the ClassicROM beside the program was not said once: $(cat err.txt)"
grep -q "Building CPU table..." out.txt || fail "no 'Building CPU table...'"
[ -f screen.pbm ] || fail "no screen dump"
[ "$(wc -c < screen.pbm)" -eq 21899 ] || fail "screen dump has the wrong size"
[ "$(head -c 11 screen.pbm)" = "$(printf 'P4\n512 342\n')" ] || fail "screen dump is not a P4 PBM"
[ "$(wc -c < "$data/PRAM")" -eq 256 ] || fail "no PRAM in the data folder"
[ -e "$work/app/PRAM" ] && fail "a PRAM beside the program"
# One in the data folder is the one used, without a word.
cp "$work/app/ClassicROM" "$data/ClassicROM"
timeout 20 "$work/app/kestrova" > /dev/null 2> err.txt || fail "run with the data folder's ClassicROM"
[ -s err.txt ] && fail "the data folder's ClassicROM: $(cat err.txt)"
rm "$data/ClassicROM"

KESTROVA_SCREEN_DUMP=screen.png timeout 20 "$work/app/kestrova" > /dev/null 2>&1 || fail "png run"
[ "$(head -c 4 screen.png | od -An -c | tr -d ' ')" = "211PNG" ] || fail "screen dump is not a PNG"

# Relative paths on the command line: the folder the user started in
# first, then the data folder, never beside the program. Two ROMs tell
# which one ran: the one that only quits (status 0) and one with a host
# call no service has (status 2).
cp "$work/app/ClassicROM" "$work/elsewhere/my.rom"
cp "$work/app/ClassicROM" "$data/my.rom"
printf '\377\015\177\377' | dd of="$data/my.rom" bs=1 seek=8 conv=notrunc status=none
timeout 20 "$work/app/kestrova" -r my.rom -p my.pram > /dev/null 2>&1
[ $? -eq 0 ] || fail "-r my.rom: the ROM in the start folder did not run"
[ "$(wc -c < my.pram)" -eq 256 ] || fail "-p my.pram: no parameter RAM file in the start folder"
[ -e "$data/my.pram" ] && fail "-p my.pram: written in the data folder"
rm my.rom
timeout 20 "$work/app/kestrova" -r my.rom -p my.pram > /dev/null 2>&1
[ $? -eq 2 ] || fail "-r my.rom: the ROM in the data folder did not run"
mv "$data/my.rom" "$work/app/my.rom"
timeout 20 "$work/app/kestrova" -r my.rom -p my.pram > /dev/null 2>&1
[ $? -eq 1 ] || fail "-r my.rom: a ROM beside the program was used"
timeout 20 "$work/app/kestrova" -r nothere.rom -p my.pram > out.txt 2> err.txt
[ $? -eq 1 ] || fail "-r nothere.rom: exit status not 1"
[ "$(cat err.txt)" = "Cannot open $(pwd -P)/nothere.rom: No such file or directory." ] ||
    [ "$(cat err.txt)" = "Cannot open $(pwd)/nothere.rom: No such file or directory." ] ||
    fail "-r nothere.rom: $(cat err.txt)"
[ -s out.txt ] && fail "-r nothere.rom: the emulator started"

# Disk images named on the command line that give no drive, or that another
# file stands in for, are said in one line each.
timeout 20 "$work/app/kestrova" -r "$work/quits.rom" -p my.pram -0 missing.img > /dev/null 2> err.txt
[ "$(grep -c 'missing.img: no such file; that drive stays empty.' err.txt)" -eq 1 ] ||
    fail "-0 missing.img: $(cat err.txt)"
head -c 819200 /dev/zero > both.image
gzip -c both.image > both.image.gz
timeout 20 "$work/app/kestrova" -r "$work/quits.rom" -p my.pram -1 both.image > /dev/null 2> err.txt
grep -q "^-1 .*both.image: .*both.image.gz is used instead, as a compressed file of that name with a suffix goes first (write-protected).$" err.txt ||
    fail "-1 both.image beside both.image.gz: $(cat err.txt)"
rm both.image.gz
timeout 20 "$work/app/kestrova" -r "$work/quits.rom" -p my.pram -1 both.image > /dev/null 2> err.txt
grep -q "both.image" err.txt && fail "-1 both.image alone: $(cat err.txt)"
rm both.image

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
# A ROM named that cannot be read, with a display that does not answer: the
# start fails once, status 1, with no run without a window.
KESTROVA_HEADLESS=0 DISPLAY=:9987 WAYLAND_DISPLAY= timeout 60 "$work/app/kestrova" -r nothere.rom \
    > /dev/null 2> err.txt
[ $? -eq 1 ] || fail "no display, -r nothere.rom: exit status not 1"
[ "$(grep -c 'nothere.rom: No such file or directory.' err.txt)" -eq 1 ] ||
    fail "no display, -r nothere.rom: not said once: $(cat err.txt)"
grep -q "Running without a window." err.txt && fail "no display, -r nothere.rom: ran headless"
# A display that does not answer: the run goes on without a window, and the
# missing ROM is still said once.
head -c 256 /dev/zero > end.pram
printf 'Q' | dd of=end.pram bs=1 seek=252 conv=notrunc status=none
KESTROVA_HEADLESS=0 DISPLAY=:9987 WAYLAND_DISPLAY= timeout 60 "$work/app/kestrova" -p end.pram \
    > /dev/null 2> err.txt || fail "no display: exit status $?"
grep -q "Running without a window." err.txt || fail "no display: $(cat err.txt)"
[ "$(grep -c 'No Macintosh ROM found.' err.txt)" -eq 1 ] ||
    fail "no display: 'No Macintosh ROM found.' not printed once: $(cat err.txt)"
# Without XDG_DATA_HOME the data folder is ~/.local/share/kestrova, for a
# copy whose folder its user cannot write (an installed one) as for any
# other: the diagnostics ROM counts its boot in the PRAM there (byte 0xFC =
# 'Q' makes it end by itself).
as_user=""
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv > /dev/null && as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
if [ "$(id -u)" -ne 0 ] || [ -n "$as_user" ]; then
    chmod 0755 "$work"
    home_data="$work/home/.local/share/kestrova"
    mkdir -p "$work/installed/bin" "$home_data"
    cp "$kestrova" "$work/installed/bin/kestrova" || fail "cannot copy the program"
    chmod 0555 "$work/installed/bin"
    head -c 256 /dev/zero > "$home_data/PRAM"
    printf 'Q' | dd of="$home_data/PRAM" bs=1 seek=252 conv=notrunc status=none
    [ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$work/home"
    (cd "$work/home" && HOME="$work/home" KESTROVA_HEADLESS=1 timeout 60 env -u XDG_DATA_HOME \
        $as_user "$work/installed/bin/kestrova" > /dev/null 2> "$work/installed.err") ||
        fail "installed copy: exit status $? ($(head -c 300 "$work/installed.err"))"
    grep -q "Cannot save parameter RAM" "$work/installed.err" && fail "installed copy: PRAM not saved"
    [ "$(od -An -tx1 -j248 -N4 "$home_data/PRAM" | tr -d ' ')" = "00000001" ] ||
        fail "installed copy: the boot was not counted in the data folder's PRAM"
    [ -e "$work/installed/bin/PRAM" ] && fail "installed copy: a PRAM beside the program"
fi

# A data folder that cannot be made (a file stands in its way) is said in
# one line; the files are then looked for where the user started.
mkdir -p "$work/blocked"
: > "$work/blocked/kestrova"
(cd "$work/elsewhere" && XDG_DATA_HOME="$work/blocked" timeout 20 "$work/app/kestrova" -r "$work/quits.rom" \
    > /dev/null 2> err.txt) || fail "blocked data folder: exit status $?"
grep -q "^Cannot make the data folder $work/blocked/kestrova: " err.txt ||
    fail "blocked data folder not said: $(cat err.txt)"

echo "process tests passed"
