#!/bin/sh
# The random-gesture run over the real program for as long as asked, on a virtual display of its
# own (tests/on-own-display.sh). Build first (velmora_gesture_run and Velmora).
#
#   scripts/gesture-run.sh [--seed N] [--seconds S] [--every-window] [--windows "name,name"] [--language NAME]
#                          [--setting NAME=VALUE]...
#
# Without --seed a seed is drawn and printed; without --seconds the run lasts 300 s. On a failure
# the run prints the seed and the last gestures (the same options replay it) and keeps its folder
# (app data, the program's output, crash records). --list names the windows.
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$root/build}
runner=$build/tests/app_gestures/velmora_gesture_run
if [ ! -x "$runner" ]; then
    echo "gesture-run.sh: build velmora_gesture_run first (cmake --build $build --target velmora_gesture_run)" >&2
    exit 2
fi
case " $* " in
    *" --seed "*) ;;
    *) set -- --seed "$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')" "$@" ;;
esac
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-gesture-run.XXXXXX") || exit 1
export VELMORA_NO_JACK=1
"$root/tests/on-own-display.sh" "$runner" --work "$work" "$@"
status=$?
if [ "$status" -eq 0 ]; then
    rm -rf "$work"
else
    echo "the run's folder: $work"
fi
exit "$status"
