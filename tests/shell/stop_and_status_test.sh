#!/bin/sh
# The program as a script runs it: it always stops on a stop signal, however
# its output and its files are blocked, and its exit status and messages say
# what happened.
# usage: stop_and_status_test.sh PATH_TO_KESTROVA
set -u
kestrova=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(dirname "$0")/script_common.sh"

# Ends when the emulator quits by itself: a hostret.
rom quits.rom
put quits.rom 8 FF 0E
# A host call with a selector no service has.
rom internal.rom
put internal.rom 8 FF 0D 7F FF
# The same illegal instruction again and again, each on a fresh stack:
# MOVE.L #$400010,$10.W; at $400010 MOVEA.L #$3F0000,A7 then ILLEGAL.
rom repeats.rom
put repeats.rom 8 21 FC 00 40 00 10 00 10
put repeats.rom 16 2E 7C 00 3F 00 00 4A FC
# A loop that never ends by itself: BRA.S to itself.
rom loops.rom
put loops.rom 8 60 FE
# Debugger commands that print far more than a pipe holds.
i=0
while [ $i -lt 20 ]; do echo "d 400000 2000"; i=$((i + 1)); done > listings.txt
# A different line every time, for good.
lines_rom lines.rom

# A pipe whose one reader takes a byte and goes, and the wait for it to go:
# what is written there afterwards has nobody to read it.
pipe_with_a_reader_that_goes() {
    mkfifo "$1"
    head -c 1 "$1" > /dev/null &
    reader=$!
}
reader_gone() {
    wait $reader
    sleep 0.3
}

# A guest flooding standard error: the line a few times a second, then the
# count; an orderly quit.
KESTROVA_SCREEN_DUMP=flood.pbm "$kestrova" -r "$work/repeats.rom" -p "$work/pram" \
    > /dev/null 2> flood.err &
pid=$!
pids="$pids $pid"
wait_for flood.err "Illegal instruction: 4afc at 00400016"
sleep 1
stop $pid TERM "flood"
[ $status -eq 0 ] || fail "flood: exit status $status"
[ "$(wc -c < flood.err)" -lt 2000 ] || fail "flood: $(wc -c < flood.err) bytes on standard error"
grep -q "^(last message repeated [0-9]* times)$" flood.err || fail "flood: no repeat count"
[ -f flood.pbm ] || fail "flood: no screen dump"

# Standard error on a pipe nobody reads (kestrova 2>&1 | less, unscrolled):
# the stop still works, in order.
mkfifo blocked
exec 3<> blocked
KESTROVA_SCREEN_DUMP=blocked.pbm "$kestrova" -r "$work/lines.rom" -p "$work/pram" \
    > /dev/null 2> blocked &
pid=$!
pids="$pids $pid"
dd bs=64 count=1 status=none <&3 > started.txt
grep -q "Illegal instruction" started.txt || fail "blocked: the program did not start"
sleep 0.5
stop $pid TERM "blocked standard error"
[ $status -eq 0 ] || fail "blocked standard error: exit status $status"
[ -f blocked.pbm ] || fail "blocked standard error: no screen dump"
exec 3>&-

# Standard error on a pipe whose reader has gone (| head -c 1): no death by
# SIGPIPE; the orderly shutdown writes the screen dump, and the status
# says that output was lost.
pipe_with_a_reader_that_goes gone
KESTROVA_SCREEN_DUMP=gone.pbm "$kestrova" -r "$work/lines.rom" -p "$work/pram" \
    > /dev/null 2> gone &
pid=$!
pids="$pids $pid"
reader_gone
stop $pid TERM "reader gone"
[ $status -eq 1 ] || fail "reader gone: exit status $status, not 1"
[ -f gone.pbm ] || fail "reader gone: no screen dump"

# The debugger's output on a pipe nobody reads (kestrova -D | less, left
# unscrolled): the 68000 thread waits in its output, and the stop still
# gets it out and ends the program in order, parameter RAM saved.
mkfifo listing.fifo
exec 7<> listing.fifo
rm -f "$work/pram.debug"
"$kestrova" -D -r "$work/loops.rom" -p "$work/pram.debug" < listings.txt > listing.fifo \
    2> listing.err &
pid=$!
pids="$pids $pid"
dd bs=1 count=2000 status=none <&7 > started.txt
grep -q "D0: " started.txt || fail "blocked debugger output: the debugger did not start"
sleep 0.5
kill -0 $pid 2> /dev/null || fail "blocked debugger output: the program ended before the stop"
stop $pid TERM "blocked debugger output"
[ $status -eq 0 ] || fail "blocked debugger output: exit status $status"
[ "$(wc -c < "$work/pram.debug")" -eq 256 ] || fail "blocked debugger output: parameter RAM not saved"
exec 7>&-

# The debugger's output on a pipe whose reader has gone: the failed writes
# show in the status.
pipe_with_a_reader_that_goes listing.gone
"$kestrova" -D -r "$work/loops.rom" -p "$work/pram" < listings.txt > listing.gone 2> /dev/null &
pid=$!
pids="$pids $pid"
reader_gone
stop $pid TERM "debugger output, reader gone"
[ $status -eq 1 ] || fail "debugger output, reader gone: exit status $status, not 1"

# A dump or listing of the whole address space, its output taken as fast
# as it comes or not at all: the stop ends it at once, in order.
for command in "m 0 ffffffff" "d 0 7fffffff"; do
    for output in taken held; do
        what="$command, output $output"
        rm -f long.fifo started.txt "$work/pram.long"
        mkfifo long.fifo
        if [ $output = taken ]; then
            (head -c 2000 > started.txt; cat > /dev/null) < long.fifo &
        else
            exec 8<> long.fifo
            (dd bs=1 count=2000 status=none <&8 > started.txt) &
        fi
        printf '%s\n' "$command" | "$kestrova" -D -r "$work/loops.rom" -p "$work/pram.long" \
            > long.fifo 2> /dev/null &
        pid=$!
        pids="$pids $pid"
        wait_for started.txt ">00000000"
        sleep 0.3
        kill -0 $pid 2> /dev/null || fail "$what: the program ended before the stop"
        stop $pid TERM "$what"
        [ $status -eq 0 ] || fail "$what: exit status $status"
        [ "$(wc -c < "$work/pram.long")" -eq 256 ] || fail "$what: parameter RAM not saved"
        [ $output = held ] && exec 8>&-
    done
done

# The internal-error path has its own status.
"$kestrova" -r "$work/internal.rom" -p "$work/pram" > /dev/null 2> internal.err
status=$?
[ $status -eq 2 ] || fail "internal error: exit status $status, not 2"
[ "$(cat internal.err)" = "Internal error. Giving up." ] || fail "internal error: $(cat internal.err)"

# A path longer than the buffer is refused before anything starts.
long=$(printf "%0256d" 0)
"$kestrova" -r "$long" > long.out 2> long.err
status=$?
[ $status -eq 1 ] || fail "256-character path: exit status $status, not 1"
[ "$(cat long.err)" = "The path given with -r is longer than 255 characters." ] ||
    fail "256-character path: $(cat long.err)"
[ -s long.out ] && fail "256-character path: the emulator started"

# What cannot be a ROM is refused at once: its reason instead of "No
# Macintosh ROM found.", and status 1 before the emulator starts.
mkfifo rom.fifo fifo.gz
mkdir folder
exec 4<> rom.fifo
check_refused() { # ROM_PATH MESSAGE [stdin redirection done by the caller]
    stop_after_quit $pid "$1"
    [ $status -eq 1 ] || fail "$1: exit status $status, not 1"
    [ "$(grep -c . refused.err)" -eq 1 ] || fail "$1: $(cat refused.err)"
    grep -q "$2" refused.err || fail "$1: $(cat refused.err)"
}
stop_after_quit() {
    i=0
    while kill -0 "$1" 2> /dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    kill -0 "$1" 2> /dev/null && { kill -9 "$1"; fail "$2: the emulator did not end"; }
    wait "$1"
    status=$?
}
cases="rom.fifo|not a regular file
fifo.gz|not a regular file
folder|it is a folder
missing.rom|No such file or directory"
# A file that exists but cannot be read (root reads it anyway).
cp quits.rom locked.rom
chmod 0 locked.rom
[ "$(id -u)" -ne 0 ] && cases="$cases
locked.rom|Permission denied"
echo "$cases" | while IFS= read -r case; do
    name=${case%%|*}
    "$kestrova" -r "$work/$name" -p "$work/pram" < /dev/null > "$work/refused.out" 2> refused.err &
    pid=$!
    pids="$pids $pid"
    check_refused "$name" "^Cannot open $work/$name: ${case#*|}\.$"
    if [ -s "$work/refused.out" ]; then fail "$name: the emulator started"; fi
done || exit 1
"$kestrova" -r /dev/stdin -p "$work/pram" < rom.fifo > /dev/null 2> refused.err &
pid=$!
pids="$pids $pid"
check_refused "/dev/stdin on an idle pipe" "^Cannot open /dev/stdin: not a regular file\.$"
exec 4>&-

# A screen dump that cannot be written: a FIFO without a reader, one with a
# reader that never reads; the run does not hang, its line says why and its
# status says so.
mkfifo dump.fifo
"$kestrova" -r "$work/quits.rom" -p "$work/pram" > /dev/null 2> dump.err &
pid=$!
pids="$pids $pid"
stop_after_quit $pid "run without a dump"
[ $status -eq 0 ] || fail "run without a dump: exit status $status"
for reader in none idle; do
    [ $reader = idle ] && exec 5<> dump.fifo
    KESTROVA_SCREEN_DUMP=dump.fifo "$kestrova" -r "$work/quits.rom" -p "$work/pram" \
        > /dev/null 2> dump.err &
    pid=$!
    pids="$pids $pid"
    stop_after_quit $pid "dump to a FIFO ($reader reader)"
    [ $status -eq 1 ] || fail "dump to a FIFO ($reader reader): exit status $status"
    grep -q "^Cannot write the screen dump $work/dump.fifo: not a regular file\.$" dump.err ||
        fail "dump to a FIFO ($reader reader): $(cat dump.err)"
done
exec 5>&-
# The other reasons a dump cannot be written, each in its line.
mkdir dump.folder locked.folder
chmod 0555 locked.folder
cases="missing/dump.pbm|No such file or directory
quits.rom/dump.pbm|Not a directory
dump.folder|it is a folder"
# A folder without write permission (root writes it anyway).
[ "$(id -u)" -ne 0 ] && cases="$cases
locked.folder/dump.pbm|Permission denied"
# dump_refused KIND PATH REASON: a run asked to dump its KIND (SCREEN or
# SOUND) to PATH ends with status 1 and the one line saying why it cannot.
dump_refused() {
    what=$(echo "$1" | tr A-Z a-z)
    env "KESTROVA_$1_DUMP=$2" "$kestrova" -r "$work/quits.rom" -p "$work/pram" \
        > /dev/null 2> dump.err &
    pid=$!
    stop_after_quit $pid "$what dump to $2"
    [ $status -eq 1 ] || fail "$what dump to $2: exit status $status"
    [ "$(cat dump.err)" = "Cannot write the $what dump $2: $3." ] ||
        fail "$what dump to $2: $(cat dump.err)"
}
echo "$cases" | while IFS= read -r case; do
    dump_refused SCREEN "$work/${case%%|*}" "${case#*|}"
done || exit 1
# A path at the root is said as typed, with one slash (the root's own name
# already ends in one); the sound dump names its file the same way.
for kind in SCREEN SOUND; do
    dump_refused $kind / "it is a folder"
done

# Parameter RAM that cannot be saved at the end (a full file system, here a
# file size limit, which holds for root too): its line, and status 1.
# Standard error goes through a pipe, which the limit does not touch.
rm -f "$work/pram.full"
mkfifo full.err
cat full.err > full.txt &
reader=$!
(ulimit -f 0 && trap '' XFSZ && exec "$kestrova" -r "$work/quits.rom" -p "$work/pram.full") \
    > /dev/null 2> full.err &
pid=$!
pids="$pids $pid"
stop_after_quit $pid "parameter RAM on a full file system"
wait $reader
[ $status -eq 1 ] || fail "parameter RAM on a full file system: exit status $status, not 1"
grep -q "^Cannot save parameter RAM to $work/pram.full: File too large\.$" full.txt ||
    fail "parameter RAM on a full file system: $(cat full.txt)"

# Parameter RAM on a FIFO: neither its load at start-up nor its save at the
# end waits for the other side.
mkfifo pram.fifo
for other_side in none idle; do
    [ $other_side = idle ] && exec 6<> pram.fifo
    "$kestrova" -r "$work/quits.rom" -p "$work/pram.fifo" > /dev/null 2> pram.err &
    pid=$!
    pids="$pids $pid"
    stop_after_quit $pid "parameter RAM on a FIFO ($other_side)"
done
exec 6>&-

# A stop while a large image is still being unpacked at start-up ends the
# program at once, by the signal, with nothing written (no parameter RAM).
head -c 64M /dev/zero | gzip -1 > member.gz
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36; do
    cat member.gz
done > bomb.gz
rm -f "$work/pram"
"$kestrova" -r "$work/quits.rom" -0 "$work/bomb.gz" -p "$work/pram" > /dev/null 2>&1 &
pid=$!
pids="$pids $pid"
sleep 0.3
stop $pid TERM "stop during start-up"
[ $status -eq 143 ] || fail "stop during start-up: exit status $status, not 143 (killed by SIGTERM)"
[ -e "$work/pram" ] && fail "stop during start-up: parameter RAM was written"
[ -z "$(ls "$TMPDIR")" ] || fail "stop during start-up: an unpacked copy was left"

echo "stop and status tests passed"
