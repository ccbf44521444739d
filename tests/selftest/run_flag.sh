#!/bin/sh
# Runs the executable with self-test arguments in a fresh application-data folder, which is also the
# home folder (so no plug-in folder of the user is scanned), and checks the exit code and,
# optionally, a text in standard output. "@VST3@" in an argument names the scan folder.
#
# run_flag.sh <executable> <expected exit code> <expected text or -> [options] -- <arguments>
# options: --vst3 <bundle>  copy the bundle into a scan folder named in the settings
#          --picker         set VELMORA_PICKER_SMOKE_DIR to a fresh folder
#          --bad-list       put an unreadable plug-in list file in the application data
#          --absent <text>  standard output must not contain the text
exe=$1 expected=$2 text=$3 absent=
shift 3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/vst3"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="plugins.vstFolders" val="%s"/>\n</PROPERTIES>\n' \
    "$work/vst3" > "$work/app/Velmora.settings"
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case "$1" in
        --vst3) cp -R "$2" "$work/vst3/" || exit 1; shift 2 ;;
        --bad-list) echo "not a plug-in list" > "$work/app/plugin-list.xml"; shift ;;
        --absent) absent=$2; shift 2 ;;
        --picker) mkdir -p "$work/picker"; export VELMORA_PICKER_SMOKE_DIR="$work/picker"; shift ;;
        *) echo "run_flag.sh: unknown option $1"; exit 1 ;;
    esac
done
[ "$1" = "--" ] && shift
for arg; do
    shift
    set -- "$@" "$(printf '%s' "$arg" | sed "s|@VST3@|$work/vst3|g")"
done

HOME="$work" VELMORA_APPDATA="$work/app" "$exe" "$@" > "$work/out.txt" 2> "$work/err.txt"
rc=$?
cat "$work/out.txt"
status=0
if [ "$rc" -ne "$expected" ]; then
    echo "exit code $rc, expected $expected"; cat "$work/err.txt"; status=1
fi
if [ "$text" != "-" ] && ! grep -qF -- "$text" "$work/out.txt"; then
    echo "output lacks: $text"; status=1
fi
if [ -n "$absent" ] && grep -qF -- "$absent" "$work/out.txt"; then
    echo "output holds: $absent"; status=1
fi
exit $status
