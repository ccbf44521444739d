#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the unit suites through CTest, then the self-test flags of the executable, all under Xvfb.
source "$(dirname "$0")/scripts/common.sh"
started=$(date +%s)
velmora_install_deps "${VELMORA_TEST_APT_PACKAGES[@]}"
velmora_build
built=$(date +%s)

cd "$BUILD_DIR"
status=0
# No JACK device type in the programs the tests start (see AudioEngine::registerDeviceTypes), and
# no update check against the published feeds (a missing local feed instead).
export VELMORA_NO_JACK=1
export VELMORA_UPDATE_FEED=/nonexistent/velmora-test-update-feed.json
tests_cpu_before=$(velmora_child_cpu_seconds)
# One test more than cores: many windowed tests spend part of their time waiting on timers, and a
# third test on two cores fills that time (a tenth to a quarter less wall time, measured).
test_jobs=$(( $(nproc 2>/dev/null || echo 2) + 1 ))
# An X settings owner (xsettingsd) in the test display: without one, JUCE asks gsettings for the theme
# in a child process at the start of every process that opens a window, a tenth of a second each.
printf 'Net/ThemeName "Adwaita"\n' > "$BUILD_DIR/xsettingsd.conf"
# A screen large enough for the 1024 x 768 dialogs the suites open at their full size. -noreset:
# the server must not reset when its last client leaves, or a suite connecting at that moment
# finds its connection closed (SIGPIPE); plug-ins loaded in a test open connections of their own.
# Tests that need a display to themselves (tests/on-own-display.sh) take one of a pool of displays,
# one per test job, started once here.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
    "$VELMORA_ROOT/tests/display-pool.sh" "$BUILD_DIR/display-pool" "$test_jobs" bash -c '
    xsettingsd -c "$1" > /dev/null 2>&1 &
    trap "kill $! 2> /dev/null" EXIT
    ctest --output-on-failure --parallel "$2" --timeout 600' _ "$BUILD_DIR/xsettingsd.conf" "$test_jobs" || status=1
unit_tested=$(date +%s)
tests_cpu=$(($(velmora_child_cpu_seconds) - tests_cpu_before))

# Self-test lines: each prints PASS/FAIL lines and exits 0 only when every check passes; each runs
# in a folder of its own under the build folder (scripts/run-selftest-lines.sh says how).
if [ -f "$VELMORA_ROOT/scripts/selftests.txt" ]; then
    rm -rf "$BUILD_DIR/selftest-runs"
    VELMORA_SELFTEST_JOBS=$test_jobs \
        "$VELMORA_ROOT/scripts/run-selftest-lines.sh" "$BUILD_DIR" "$VELMORA_ROOT/scripts/selftests.txt" || status=1
fi

finished=$(date +%s)
echo "Time: install and configure $((built - started - VELMORA_BUILD_SECONDS)) s (configure $VELMORA_CONFIGURE_SECONDS s)," \
     "build $VELMORA_BUILD_SECONDS s, unit tests $((unit_tested - built)) s, self-tests $((finished - unit_tested)) s," \
     "total $((finished - started)) s"
# CPU time of the two long steps: divided by the cores, the least wall time they can take.
echo "CPU: build $VELMORA_BUILD_CPU_SECONDS s, unit tests $tests_cpu s ($(nproc 2>/dev/null || echo 2) cores)"
exit $status
