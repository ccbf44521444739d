#!/bin/sh
# Starts <count> virtual X servers, each with an X settings owner, names them in <folder> as
# "<number>.display" for tests/on-own-display.sh, runs the command with VELMORA_DISPLAY_POOL set to
# that folder, and ends the servers after it. Exits with the command's status.
#
#   display-pool.sh <folder> <count> <command> [arguments...]
pool=$1 count=$2
shift 2
rm -rf "$pool"
mkdir -p "$pool" || exit 1
pids=
cleanup() {
    for pid in $pids; do kill "$pid" 2> /dev/null; done
    for pid in $pids; do wait "$pid" 2> /dev/null; done
    rm -rf "$pool"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

. "$(dirname "$0")/x-server.sh"
printf 'Net/ThemeName "Adwaita"\n' > "$pool/xsettingsd.conf"
i=0
while [ "$i" -lt "$count" ]; do
    i=$((i + 1))
    mkdir -p "$pool/server-$i" || exit 1
    start_x_server "$pool/server-$i" 1920x1080x24
    started=$?
    pids="$pids $x_server_pid"
    [ "$started" -eq 0 ] || { echo "display-pool.sh: an X server did not start" >&2; exit 1; }
    number=$x_server_number
    if command -v xsettingsd > /dev/null 2>&1; then
        DISPLAY=":$number" xsettingsd -c "$pool/xsettingsd.conf" > /dev/null 2>&1 &
        pids="$pids $!"
    fi
    : > "$pool/$number.display"
done

VELMORA_DISPLAY_POOL=$pool
export VELMORA_DISPLAY_POOL
"$@"
