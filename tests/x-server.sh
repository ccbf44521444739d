# Sourced by the scripts that start virtual X servers of their own (tests/display-pool.sh,
# tests/on-own-display.sh, tests/selftest/run-native-score-window-smoke.sh).
#
#   start_x_server <folder> <screen>
#
# Starts Xvfb (-nolisten tcp -noreset) on a display number it picks itself, so that servers started
# at the same moment never race for one, with its messages in <folder>/xvfb.txt. Returns once a
# client has got in, with the number in x_server_number and the process in x_server_pid; returns 1
# with the server's messages on standard error when it ends first or takes no client within 60 s
# (a limit that only ends a hang: a busy machine's start takes what it takes). The server writes its
# number just before it takes clients; a client that connects then and leaves again changes
# nothing on a server that does not reset.
start_x_server() {
    x_server_number= x_server_pid=
    rm -f "$1/xvfb-number"
    mkfifo "$1/xvfb-number" || return 1
    Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp -noreset 3> "$1/xvfb-number" 2> "$1/xvfb.txt" &
    x_server_pid=$!
    read -r x_server_number < "$1/xvfb-number"
    rm -f "$1/xvfb-number"
    if [ -z "$x_server_number" ]; then
        echo "the X server did not start" >&2
        cat "$1/xvfb.txt" >&2
        return 1
    fi
    command -v xdpyinfo > /dev/null 2>&1 || return 0
    x_server_tries=0
    until xdpyinfo -display ":$x_server_number" > /dev/null 2>&1; do
        x_server_tries=$((x_server_tries + 1))
        if ! kill -0 "$x_server_pid" 2> /dev/null || [ "$x_server_tries" -gt 1200 ]; then
            echo "the X server :$x_server_number takes no client" >&2
            cat "$1/xvfb.txt" >&2
            return 1
        fi
        sleep 0.05
    done
}
