#!/bin/sh
# The debug console of a desktop start, with a stand-in terminal program:
# the console opens and carries the debugger's input and output, the pipes
# are private and gone afterwards, two starts use different pipe names, and
# a missing relay or terminal is said while the machine runs on without the
# debugger. A start without the desktop's mark opens no console, and neither
# does a desktop start that never enters the debugger.
# usage: console_test.sh KESTROVA RELAY FAKE_TERMINAL ROM
set -u
kestrova=$1
relay=$2
terminal=$3
rom=$4
work=$(mktemp -d)
# The program keeps its default files in a data folder of the test's own.
export XDG_DATA_HOME="$work/data"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    for f in log shown stdout stderr; do [ -f "$work/$f" ] && { echo "--- $f"; cat "$work/$f"; }; done
    exit 1
}

mkdir -p "$work/app" "$work/run" "$work/lonely"
chmod 700 "$work/run"
cp "$kestrova" "$relay" "$work/app/"
cp "$kestrova" "$work/lonely/"
export KESTROVA_HEADLESS=1
export KESTROVA_TERMINAL="$terminal"
export XDG_RUNTIME_DIR="$work/run"
export FAKE_TERMINAL_LOG="$work/log"
export FAKE_TERMINAL_INPUT="$work/typed"
export FAKE_TERMINAL_OUTPUT="$work/shown"
printf 'r\nq\n' > "$work/typed"

# Starts the program as the desktop entry does, with no terminal on stdin.
desktop_start() {
    KESTROVA_DESKTOP_START=1 timeout 60 "$1" -D -r "$rom" -p "$work/PRAM" \
        < /dev/null > "$work/stdout" 2> "$work/stderr"
}

# The relay ends once the program has closed its side.
wait_for_relay() {
    i=0
    while [ "$(grep -c '^relay_status=' "$work/log")" -lt "$1" ] && [ $i -lt 200 ]; do
        sleep 0.05
        i=$((i + 1))
    done
    [ "$(grep -c '^relay_status=' "$work/log")" -ge "$1" ] || fail "the relay did not end"
}

desktop_start "$work/app/kestrova"
status=$?
[ $status -eq 0 ] || fail "desktop start exited with $status"
wait_for_relay 1
grep -qx 'relay_status=0' "$work/log" || fail "the relay failed"
grep -qx 'title=Kestrova Debug' "$work/log" || fail "the window title"
grep -qx "relay=$work/app/kestrova-debug-relay" "$work/log" || fail "the relay beside the program"
grep -qx 'args=7' "$work/log" || fail "the terminal's argument count"
grep -qx 'modes=600 600 ' "$work/log" || fail "the pipes are not mode 0600"
grep -qx 'folder_mode=700' "$work/log" || fail "the pipes' folder is not private"
grep -q "^in=$work/run/" "$work/log" || fail "the pipes are not in XDG_RUNTIME_DIR"
[ "$(grep -c 'next PC: 00440006' "$work/shown")" -eq 2 ] ||
    fail "the stop and the r command did not reach the console"
grep -q 'Building CPU table' "$work/shown" || fail "progress lines go to the console too"
[ -s "$work/stdout" ] && fail "output went to the original standard output"
[ "$(wc -c < "$work/PRAM")" -eq 256 ] || fail "parameter RAM not saved after q"
[ -z "$(ls -A "$work/run")" ] || fail "pipes left behind: $(ls -A "$work/run")"

# A second start: other pipe names.
desktop_start "$work/app/kestrova" || fail "second desktop start exited with $?"
wait_for_relay 2
[ "$(grep '^in=' "$work/log" | sort -u | wc -l)" -eq 2 ] || fail "two starts used the same pipes"
[ "$(grep '^id=' "$work/log" | sort -u | wc -l)" -eq 2 ] || fail "two starts used the same id"

# Not from the desktop: no console, the debugger uses standard input and output.
starts=$(grep -c '^title=' "$work/log")
printf 'q\n' | timeout 60 "$work/app/kestrova" -D -r "$rom" -p "$work/PRAM" > "$work/stdout" 2>&1 ||
    fail "a start from a pipe exited with $?"
grep -q 'next PC: 00440006' "$work/stdout" || fail "a start from a pipe printed no stop"
[ "$(grep -c '^title=' "$work/log")" -eq "$starts" ] || fail "a start from a pipe opened a console"

# A desktop start without -D opens no console: the debugger is never entered.
starts=$(grep -c '^title=' "$work/log")
KESTROVA_DESKTOP_START=1 timeout 60 "$work/app/kestrova" -r "$rom" -p "$work/PRAM" \
    < /dev/null > "$work/stdout" 2> "$work/stderr" || fail "a desktop start without -D exited with $?"
[ "$(grep -c '^title=' "$work/log")" -eq "$starts" ] || fail "a desktop start without -D opened a console"

# No relay beside the program: said once the wait is over; the machine runs
# on without the debugger (the test program ends by itself).
desktop_start "$work/lonely/kestrova"
status=$?
[ $status -eq 0 ] || fail "without the relay the status is $status"
grep -qx 'Cannot open the debug console: its window did not answer within 5 seconds.' "$work/stderr" ||
    fail "no reason given without the relay"
grep -q 'Building CPU table' "$work/stdout" || fail "the emulator did not run on"
grep -q 'next PC' "$work/stdout" && fail "the debugger stopped without its console"
[ -z "$(ls -A "$work/run")" ] || fail "pipes left behind after the failure"

# No terminal program: said at once, and the machine runs on.
KESTROVA_TERMINAL="$work/no-such-terminal" desktop_start "$work/app/kestrova"
status=$?
[ $status -eq 0 ] || fail "without a terminal the status is $status"
grep -qx 'Cannot open the debug console: cannot start the terminal program.' "$work/stderr" ||
    fail "no reason given without a terminal"
[ -z "$(ls -A "$work/run")" ] || fail "pipes left behind without a terminal"
echo "console tests passed"
