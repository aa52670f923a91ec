#!/bin/sh
# Builds the libFuzzer targets (fuzz/) with clang into build-fuzz and runs
# each for SECONDS, a few at a time, each on its own copy of its seeds in
# fuzz/corpus, so that what a run adds stays out of the sources. Fails when
# any target crashes, leaks, hangs or makes a sanitizer report; the input that
# did it is kept in build-fuzz/findings/<target>/. Prints each target's
# executions and corpus.
#   fuzz.sh SECONDS [TARGET...]   all targets when none is named
#   FUZZ_JOBS=...                 targets at once (default: 4)
#   JOBS=...                      parallel build jobs (default: one per processor)
#   BUILD_DIR=...                 build folder (default: build-fuzz)
set -eu

cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-fuzz}"

# One target, as the parallel runs below start it.
if [ "${1:-}" = "--one" ]; then
    target="$2"
    seconds="$3"
    corpus="$BUILD_DIR/corpus/$target"
    findings="$BUILD_DIR/findings/$target"
    log="$BUILD_DIR/logs/$target.log"
    mkdir -p "$corpus" "$findings"
    rm -f "$findings"/*
    # Seeds join what earlier runs here found; nothing is written back.
    cp -p fuzz/corpus/"$target"/* "$corpus"/
    # The code under test logs through Qt, which would drown the report.
    status=0
    QT_LOGGING_RULES="*=false" "$BUILD_DIR/fuzz/$target" -max_total_time="$seconds" -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || status=$?
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    inputs="$(find "$corpus" -type f | wc -l)"
    if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
        echo "fuzz: $target FAILED (status $status) after ${runs:-?} executions; see $log and $findings" >&2
        grep -m 5 -E "ERROR|runtime error|check failed|SUMMARY" "$log" >&2 || true
        exit 1
    fi
    echo "fuzz: $target ${runs:-?} executions in ${seconds}s, corpus $inputs inputs"
    exit 0
fi

if [ $# -lt 1 ]; then
    echo "usage: $0 SECONDS [TARGET...]" >&2
    exit 2
fi
SECONDS_EACH="$1"
shift
FUZZ_JOBS="${FUZZ_JOBS:-4}"

sh scripts/deps.sh
CC="${FUZZ_CC:-clang-14}" CXX="${FUZZ_CXX:-clang++-14}" cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DPALISOR_BUILD_FUZZ=ON -DPALISOR_BUILD_TESTS=OFF -DPALISOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target palisor_fuzzers

if [ $# -eq 0 ]; then
    set -- $(ls fuzz/corpus)
fi
mkdir -p "$BUILD_DIR/logs"
# xargs exits non-zero when any run did.
printf '%s\n' "$@" | xargs -P "$FUZZ_JOBS" -I TARGET sh scripts/fuzz.sh --one TARGET "$SECONDS_EACH"
