#!/bin/sh
# Nothing the Macintosh wrote is lost at the end, however the program stops.
# The diagnostics ROM, asked through parameter RAM ('Q' at 0xFC, 'W' at
# 0xFD), writes its check block to the last block of a plain and of a
# DiskCopy 4.2 image through the ".File" driver. The program then stops by
# SIGTERM, with the 68000 held in the debugger at the ROM's end (so that the
# signal comes after the writes and before the ROM's own end), or by the
# ROM's own end. Either way both files keep their size and every other
# byte, hold the block, and the DiskCopy image's two checksums are right.
# usage: written_disks_test.sh KESTROVA DIAG_ROM DIAG_ELF M68K_OBJDUMP MAKE_DISKCOPY
set -u
kestrova=$1 rom=$2 elf=$3 objdump=$4 make_diskcopy=$5
. "$(dirname "$0")/script_common.sh"
unset KESTROVA_FLOPPY # /dev/fd0, which is not there
export HOME="$work" # hformat keeps its state there
command -v hformat > /dev/null || fail "hformat (hfsutils) is not installed"

# Where the ROM ends (the hostret after its main program).
end=$("$objdump" -t "$elf" | awk '$NF == "rom_program_end" { print $1 }')
[ -n "$end" ] || fail "no rom_program_end in $elf"

# Parameter RAM that asks for the end and the write check.
head -c 256 /dev/zero > pram.asked
printf 'QW' | dd of=pram.asked bs=1 seek=$((0xFC)) conv=notrunc status=none

# An 800K HFS volume, as a plain image and wrapped in DiskCopy 4.2 with tags.
make_images() {
    head -c 819200 /dev/zero > plain.image
    hformat -l "Written" plain.image > /dev/null 2>&1 || fail "hformat"
    "$make_diskcopy" --tags --name Written plain.image diskcopy.image || fail "make-diskcopy"
    cp plain.image plain.before
    cp diskcopy.image diskcopy.before
    "$make_diskcopy" --check diskcopy.image || fail "the new DiskCopy image does not check"
}

# check_images WHAT: both images as the write check must leave them.
check_images() {
    "$make_diskcopy" --check diskcopy.image || fail "$1: the DiskCopy checksums are wrong"
    python3 - "$1" << 'EOF' || exit 1
import sys
what = sys.argv[1]
def check_block(block):
    text = b"Kestrova diagnostics write check"
    return bytes(text[i] if i < len(text) else (i ^ block ^ 0x5A) & 0xFF for i in range(512))
def check(name, data_offset, blocks, header_sum_at):
    before = open(name.replace(".image", ".before"), "rb").read()
    after = open(name, "rb").read()
    if len(after) != len(before):
        sys.exit(f"FAIL: {what}: {name} changed size from {len(before)} to {len(after)}")
    last = data_offset + (blocks - 1) * 512
    if after[last:last + 512] != check_block(blocks - 1):
        sys.exit(f"FAIL: {what}: {name} does not hold the check block")
    # Everything else is as it was, the DiskCopy data checksum aside.
    a, b = bytearray(after), bytearray(before)
    a[last:last + 512] = b[last:last + 512]
    if header_sum_at is not None:
        a[header_sum_at:header_sum_at + 4] = b[header_sum_at:header_sum_at + 4]
    if a != b:
        first = next(i for i in range(len(a)) if a[i] != b[i])
        sys.exit(f"FAIL: {what}: {name} byte {first} changed")
check("plain.image", 0, 1600, None)
check("diskcopy.image", 84, 1600, 72)
EOF
}

# Stopped by SIGTERM while the debugger holds the 68000 at the ROM's end.
make_images
mkfifo commands
exec 3<> commands
"$kestrova" -D -r "$rom" -p "$work/pram.asked" -0 "$work/plain.image" -1 "$work/diskcopy.image" \
    < commands > debugger.out 2> debugger.err &
pid=$!
pids="$pids $pid"
printf 'b %s\ng\n' "$end" >&3
i=0
until grep -q "Stopped at breakpoint" debugger.out 2> /dev/null; do
    i=$((i + 1))
    kill -0 $pid 2> /dev/null || fail "SIGTERM: the program ended before the breakpoint"
    [ $i -le 600 ] || fail "SIGTERM: the ROM never reached its end ($(cat debugger.err))"
    sleep 0.05
done
kill -s TERM $pid
i=0
while kill -0 $pid 2> /dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 $pid 2> /dev/null && { kill -9 $pid; fail "SIGTERM did not stop the emulator"; }
wait $pid
status=$?
exec 3>&-
[ $status -eq 0 ] || fail "SIGTERM: exit status $status ($(cat debugger.err))"
check_images "SIGTERM"

# Stopped by the ROM's own end.
make_images
"$kestrova" -r "$rom" -p "$work/pram.asked" -0 "$work/plain.image" -1 "$work/diskcopy.image" \
    > /dev/null 2> own.err < /dev/null
status=$?
[ $status -eq 0 ] || fail "own end: exit status $status ($(cat own.err))"
check_images "own end"

echo "written disks tests passed"
