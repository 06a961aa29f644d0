#!/bin/sh
# A stand-in for x-terminal-emulator: checks the arguments a terminal gets
# (-T title -e program args...), notes them and the pipes' modes in
# $FAKE_TERMINAL_LOG, and runs the program with the test's input and output
# files as its terminal; when the program has ended, notes its status.
log=${FAKE_TERMINAL_LOG:?}
[ "$1" = "-T" ] && [ "$3" = "-e" ] || { echo "bad arguments: $*" >> "$log"; exit 2; }
{
    echo "title=$2"
    echo "relay=$4"
    echo "in=$5"
    echo "out=$6"
    echo "id=$7"
    echo "modes=$(stat -c %a "$5" "$6" | tr '\n' ' ')"
    echo "folder_mode=$(stat -c %a "$(dirname "$5")")"
    echo "args=$#"
} >> "$log"
shift 3
"$@" < "${FAKE_TERMINAL_INPUT:?}" > "${FAKE_TERMINAL_OUTPUT:?}" 2>&1
echo "relay_status=$?" >> "$log"
