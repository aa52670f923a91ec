#!/bin/sh
# Installs what is missing, builds, and runs every test on a private session
# bus with Qt's offscreen platform, then the window tests labelled
# "realdisplay" on Xvfb. Exits non-zero on any failure.
#   BUILD_DIR=...           build folder (default: build)
#   PALISOR_SANITIZE=ON     build and test with ASan + UBSan
set -eu

cd "$(dirname "$0")/.."
sh scripts/deps.sh

BUILD_DIR="${BUILD_DIR:-build}"
SANITIZE="${PALISOR_SANITIZE:-OFF}"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Tests and benchmarks are named: a folder that scripts/package.sh made has
# them off.
cmake -S . -B "$BUILD_DIR" -G Ninja -DPALISOR_SANITIZE="$SANITIZE" \
    -DPALISOR_BUILD_TESTS=ON -DPALISOR_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
# The agents that end-to-end tests start look host names up for real; on a
# machine whose resolver does not answer, one short try keeps a run from
# waiting on it.
export RES_OPTIONS="${RES_OPTIONS:-timeout:1 attempts:1}"
cd "$BUILD_DIR"

# LeakSanitizer's own stop-the-world tracer now and then crashes at a test
# program's exit ("Tracer caught signal 11"), after the test has passed and
# before any leak is looked for. A failed test whose output shows that crash
# and nothing else (no sanitizer report, no failed assertion) tells nothing
# about the code, so it runs once more; any other failure fails at once.
only_tracer_crashes() {
    failed=Testing/Temporary/LastTestsFailed.log
    log=Testing/Temporary/LastTest.log
    [ -s "$failed" ] || return 1
    for name in $(cut -d: -f2- "$failed"); do
        out="$(awk -v n="$name" '
            $0 ~ "^[0-9]+/[0-9]+ Testing: " && $3 == n { on = 1 }
            on { print }
            on && index($0, "\"" n "\" end time:") == 1 { exit }' "$log")"
        printf '%s\n' "$out" |
            grep -q "LeakSanitizer has encountered a fatal error" || return 1
        if printf '%s\n' "$out" | grep -Eq \
            'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|\[  FAILED  \]'; then
            return 1
        fi
    done
}

# Runs the last ctest run's failed tests again under the launcher given, when
# the sanitizers are on and every failure is that crash; exits otherwise.
rerun_tracer_crashes() {
    if [ "$SANITIZE" != ON ] || ! only_tracer_crashes; then
        exit 1
    fi
    echo "Only LeakSanitizer's tracer crashed; those tests run once more"
    "$@" ctest --output-on-failure --rerun-failed
}

if ! dbus-run-session -- ctest --output-on-failure -j "$JOBS" -LE realdisplay; then
    rerun_tracer_crashes dbus-run-session --
fi

# The window tests that offscreen rendering cannot judge (a drag that never
# ends, a window that grows without end) run again on a real X server of
# their own; the tests themselves wait for each window to be exposed.
export QT_QPA_PLATFORM=xcb
if ! xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" \
    dbus-run-session -- ctest --output-on-failure -L realdisplay --no-tests=error; then
    rerun_tracer_crashes xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" \
        dbus-run-session --
fi
