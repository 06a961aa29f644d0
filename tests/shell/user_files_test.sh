#!/bin/sh
# The user's own files are never damaged by a run, however it is started:
# with standard descriptors closed, with a wrong -p file, beside another
# instance, after a kill -9, or under a guest that floods standard error.
# usage: user_files_test.sh KESTROVA DIAG_ROM MAKE_DISKCOPY
set -u
kestrova=$1 diag_rom=$2 make_diskcopy=$3
. "$(dirname "$0")/script_common.sh"
unset KESTROVA_FLOPPY # /dev/fd0, which is not there

# bytes FILE OFFSET COUNT: those bytes in hex.
bytes() { od -An -tx1 -j"$2" -N"$3" "$1" | tr -d ' \n'; }

# Ends at once: a hostret.
rom quits.rom
put quits.rom 8 FF 0E
# A loop that never ends by itself: BRA.S to itself.
rom loops.rom
put loops.rom 8 60 FE
# Parameter RAM that asks the diagnostics ROM to end after its first screen
# ('Q' at 0xFC), having counted its boot at 0xF8..0xFB; with 'W' at 0xFD it
# first writes a check block to the last block of each writable image.
head -c 256 /dev/zero > pram.q
printf 'Q' | dd of=pram.q bs=1 seek=$((0xFC)) conv=notrunc status=none
cp pram.q pram.qw
printf 'W' | dd of=pram.qw bs=1 seek=$((0xFD)) conv=notrunc status=none
boots() { bytes "$1" $((0xF8)) 4; }

# Two illegal instructions whose handler steps over each (ADDQ.L #2,2(A7);
# RTE), then the quit (hostret): two messages on standard error, and
# "Building CPU table..." on standard output.
rom says.rom
put says.rom 8 21 FC 00 40 00 20 00 10 4A FC 4A FC FF 0E
put says.rom 32 54 AF 00 02 4E 73
# A different line every time, for good.
lines_rom lines.rom
# Two lines in turn for good: ILLEGAL at $400010 and $400012, then back.
rom turns.rom
put turns.rom 8 21 FC 00 40 00 20 00 10 4A FC 4A FC 60 FA
put turns.rom 32 54 AF 00 02 4E 73

# ---- Closed standard descriptors: no file the program opens takes their
# place, so no message ever lands in a disk image or parameter RAM.
head -c 819200 /dev/zero | tr '\000' '\155' > disk.image
cp disk.image disk.before
head -c 256 /dev/zero > pram.before
for closed in "<&-" ">&-" "2>&-" ">&- 2>&-" "<&- >&- 2>&-"; do
    cp pram.before pram
    (eval "timeout 20 \"\$kestrova\" -r says.rom -p pram -0 disk.image $closed") \
        > closed.out 2> closed.err
    status=$?
    [ $status -eq 0 ] || fail "closed $closed: exit status $status"
    cmp -s disk.image disk.before || fail "closed $closed: the disk image was written"
    cmp -s pram pram.before || fail "closed $closed: parameter RAM holds $(head -c 40 pram)"
done

# ---- A guest flooding standard error with ever new lines, or with two
# lines in turn (which the repeat rule does not catch): a few dozen lines
# a second are shown, the rest counted once a second.
for flood in lines turns; do
    "$kestrova" -r $flood.rom -p pram > /dev/null 2> $flood.err &
    pid=$!
    pids="$pids $pid"
    wait_for $flood.err "Illegal instruction"
    sleep 2.5
    stop $pid TERM "$flood"
    [ $status -eq 0 ] || fail "$flood: exit status $status"
    size=$(wc -c < $flood.err)
    [ "$size" -lt 20000 ] || fail "$flood: $size bytes on standard error"
    grep -q "^[0-9][0-9]* messages not shown$" $flood.err || fail "$flood: no count of the lines not shown"
    shown=$(grep -c "^Illegal instruction" $flood.err)
    [ "$shown" -ge 50 ] || fail "$flood: only $shown lines shown"
done

# ---- -p with a file that is not parameter RAM (a disk image, a file of
# another size) or that nobody may write: it is left as it is, said in one
# line, and the run keeps parameter RAM in memory only.
cp disk.before not.pram
head -c 300 /dev/zero > long.pram
cp pram.q readonly.pram
chmod 0444 readonly.pram
# The diagnostics ROM, which counts its boot, runs on the read-only one.
here=$(pwd -P)
for case in "not.pram:quits.rom:is not parameter RAM (819200 bytes, not 256) and is left as it is" \
    "long.pram:quits.rom:is not parameter RAM (300 bytes, not 256) and is left as it is" \
    "readonly.pram:$diag_rom:is read-only"; do
    file=${case%%:*} why=${case##*:} rom=${case#*:}
    rom=${rom%%:*}
    cp $file $file.before
    timeout 60 "$kestrova" -r "$rom" -p $file > /dev/null 2> $file.err < /dev/null
    status=$?
    [ $status -eq 0 ] || fail "-p $file: exit status $status ($(cat $file.err))"
    cmp -s $file $file.before || fail "-p $file: the file was changed"
    [ "$(grep -c "parameter RAM is kept in memory only" $file.err)" -eq 1 ] &&
        grep -qx "$here/$file $why; parameter RAM is kept in memory only." $file.err ||
        fail "-p $file: $(cat $file.err)"
done
# A new file, or an empty one, becomes parameter RAM.
: > empty.pram
for file in empty.pram new.pram; do
    timeout 60 "$kestrova" -r quits.rom -p $file > /dev/null 2> $file.err < /dev/null ||
        fail "-p $file: exit status $?"
    [ "$(wc -c < $file)" -eq 256 ] || fail "-p $file: not made parameter RAM"
done
# A disk image nobody may write is offered write-protected, also to root:
# the write check leaves it as it is.
cp disk.before readonly.image
chmod 0444 readonly.image
cp pram.qw pram
timeout 60 "$kestrova" -r "$diag_rom" -p pram -0 readonly.image > /dev/null 2> ro.err < /dev/null ||
    fail "read-only image: exit status $?"
cmp -s readonly.image disk.before || fail "read-only image: written"
grep -qx "$here/readonly.image is read-only: the Macintosh gets it write-protected." ro.err ||
    fail "read-only image: $(cat ro.err)"

# ---- Two instances on one parameter RAM file: the second says so in one
# line and keeps its parameter RAM (its boot count) in memory only.
cp pram.q shared.pram
"$kestrova" -D -r loops.rom -p shared.pram < /dev/null > first.out 2> first.err &
first=$!
pids="$pids $first"
wait_for first.out "Building CPU table"
timeout 60 "$kestrova" -r "$diag_rom" -p shared.pram > /dev/null 2> second.err < /dev/null ||
    fail "second instance: exit status $?"
grep -qx "$here/shared.pram is in use by another Kestrova; parameter RAM is kept in memory only." second.err ||
    fail "second instance: $(cat second.err)"
cmp -s shared.pram pram.q || fail "second instance: it saved into the first one's parameter RAM"
stop $first TERM "first instance"
[ $status -eq 0 ] || fail "first instance: exit status $status"
# Once the first has gone, a run counts its boot there again.
timeout 60 "$kestrova" -r "$diag_rom" -p shared.pram > /dev/null 2> third.err < /dev/null ||
    fail "third instance: exit status $?"
[ "$(boots shared.pram)" = 00000001 ] || fail "third instance: boot count $(boots shared.pram)"

# ---- What a kill -9 left: a DiskCopy 4.2 image whose data checksum is
# wrong is corrected when it is opened writable (one line says so), never
# when it is read-only; temporary files of a save that never finished are
# removed at start if their process is gone.
head -c 819200 /dev/zero | tr '\000' '\151' > raw.image
"$make_diskcopy" raw.image dc.image || fail "make-diskcopy"
put dc.image 72 12 34 56 78
cp dc.image dc.ro.image
chmod 0444 dc.ro.image
timeout 20 "$kestrova" -r quits.rom -p pram -0 dc.image -1 dc.ro.image > /dev/null 2> dc.err ||
    fail "wrong checksum: exit status $?"
"$make_diskcopy" --check dc.image > /dev/null || fail "wrong checksum: not corrected"
[ "$(bytes dc.ro.image 72 4)" = 12345678 ] || fail "wrong checksum: a read-only image was changed"
[ "$(grep -c "DiskCopy checksum" dc.err)" -eq 1 ] &&
    grep -qx "$here/dc.image had a wrong DiskCopy checksum (a run that did not end in order?); it is corrected." dc.err ||
    fail "wrong checksum: $(cat dc.err)"
sh -c 'exit 0' &
gone=$!
wait $gone
cp pram.q killed.pram
for name in killed.pram.$gone.0.tmp killed.pram.clock.$gone.1.tmp killed.pram.$$.0.tmp; do
    printf 'half' > $name
done
timeout 20 "$kestrova" -r quits.rom -p killed.pram > /dev/null 2>&1 || fail "leftovers: exit status $?"
[ -e killed.pram.$gone.0.tmp ] && fail "leftovers: the killed save's temporary file stayed"
[ -e killed.pram.clock.$gone.1.tmp ] && fail "leftovers: the killed clock save's temporary file stayed"
[ -e killed.pram.$$.0.tmp ] || fail "leftovers: a running process's temporary file was removed"

echo "user files tests passed"
