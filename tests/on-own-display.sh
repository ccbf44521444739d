#!/bin/sh
# Runs a command on an X display that no other test uses meanwhile. Tests that show top-level
# windows, take the keyboard focus or start the program run through it side by side instead of one
# at a time on a shared display.
#
#   on-own-display.sh [--screen <width>x<height>x<depth>] <command> [arguments...]
#
# Where VELMORA_DISPLAY_POOL names a folder of displays started once for the run (test.sh starts one
# per test job with tests/display-pool.sh) and no screen is named, the command takes a free one,
# held by a lock file while it runs. Otherwise a virtual X server of its own is started (1920 x 1080
# unless named) and ended with the command.
screen=
if [ "${1:-}" = "--screen" ]; then
    screen=$2
    shift 2
fi
if [ -z "$screen" ] && [ -n "${VELMORA_DISPLAY_POOL:-}" ] && [ -d "$VELMORA_DISPLAY_POOL" ]; then
    busy=197
    while :; do
        for entry in "$VELMORA_DISPLAY_POOL"/*.display; do
            [ -f "$entry" ] || continue
            number=$(basename "$entry" .display)
            # -o: the lock stays with flock itself, not with processes the command leaves behind.
            DISPLAY=":$number" flock -n -o -E "$busy" "$entry" "$@"
            status=$?
            [ "$status" -eq "$busy" ] || exit "$status"
        done
        sleep 0.05
    done
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-display.XXXXXX") || exit 1
xvfb= settings=
cleanup() {
    for pid in $settings $xvfb; do kill "$pid" 2> /dev/null; done
    for pid in $settings $xvfb; do wait "$pid" 2> /dev/null; done
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

. "$(dirname "$0")/x-server.sh"
start_x_server "$dir" "${screen:-1920x1080x24}"
started=$?
xvfb=$x_server_pid
[ "$started" -eq 0 ] || { echo "on-own-display.sh: no X server" >&2; exit 1; }
number=$x_server_number
DISPLAY=":$number"
export DISPLAY

# Without an X settings owner every process that opens a window asks gsettings for the theme.
if command -v xsettingsd > /dev/null 2>&1; then
    printf 'Net/ThemeName "Adwaita"\n' > "$dir/xsettingsd.conf"
    xsettingsd -c "$dir/xsettingsd.conf" > /dev/null 2>&1 &
    settings=$!
fi

"$@"
