#!/bin/sh
# usage: run_suite.sh SST_RUNNER DIR
#
# The single-instruction suite through sst-runner. KESTROVA_SST_DIR in the
# environment overrides DIR. Without the suite the run is skipped (status
# 77, CTest's skip) with a line saying where the suite comes from; with
# KESTROVA_REQUIRE_SST=1, as CI sets it, that fails instead. A suite in
# which no test runs fails either way (sst-runner's own check).
runner=$1
dir=${KESTROVA_SST_DIR:-$2}
if [ ! -d "$dir" ]; then
    echo "No single-instruction 68000 tests in $dir: the suite (a subset of SingleStepTests/m68000) lies beside the checkout in ../shared/m68000-tests, or set KESTROVA_SST_DIR."
    [ "${KESTROVA_REQUIRE_SST:-0}" = 1 ] && exit 1
    exit 77
fi
exec "$runner" "$dir"
