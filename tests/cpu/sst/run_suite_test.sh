#!/bin/sh
# usage: run_suite_test.sh RUN_SUITE SST_RUNNER
#
# The suite's wrapper: skipped without the suite unless it is required, and
# failed when required and missing, or when the folder holds no test.
set -u
run=$1
runner=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
expect() { # STATUS DESCRIPTION COMMAND...
    want=$1
    what=$2
    shift 2
    "$@" >"$scratch/out" 2>&1
    got=$?
    if [ "$got" != "$want" ]; then
        echo "$what: status $got, not $want:"
        cat "$scratch/out"
        failures=1
    fi
}
missing=$scratch/none
mkdir "$scratch/empty"
expect 77 "missing, not required" env -u KESTROVA_SST_DIR KESTROVA_REQUIRE_SST=0 "$run" "$runner" "$missing"
expect 1 "missing, required" env -u KESTROVA_SST_DIR KESTROVA_REQUIRE_SST=1 "$run" "$runner" "$missing"
expect 1 "missing through KESTROVA_SST_DIR, required" \
    env KESTROVA_SST_DIR="$missing" KESTROVA_REQUIRE_SST=1 "$run" "$runner" /nonexistent
grep -q 'm68000-tests' "$scratch/out" || { echo "the skip line does not say where the suite is"; failures=1; }
expect 2 "a folder without tests" env -u KESTROVA_SST_DIR "$run" "$runner" "$scratch/empty"
exit $failures
