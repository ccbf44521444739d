# Sourced by the scripted self-test runs.
#
# scratch_folder: a fresh scratch folder $work (removed on exit) for the run's working folder and
# HOME, with an empty application-data folder $appdata ($work/app).
scratch_folder() {
    work=$(mktemp -d) || exit 1
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/app"
    appdata="$work/app"
}

# tone_song_scratch <fixture song>: the scratch folder, whose settings name the tone fixture's
# folder (beside the song) as the plug-in folder, where the song's instruments load from, and a copy
# of the song $work/song.vlmx whose hash is $before. $project, the run's song, starts as that copy.
tone_song_scratch() {
    scratch_folder
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="plugins.vstFolders" val="%s"/>\n</PROPERTIES>\n' \
        "$(cd "$(dirname "$1")" && pwd)/fixtures-tone/VST3" > "$work/app/Velmora.settings"
    cp "$1" "$work/song.vlmx" || exit 1
    before=$(sha256sum < "$work/song.vlmx")
    project="$work/song.vlmx"
}

# Checks of the run's exit code $rc and its standard output $work/out.txt; a failed one prints
# "FAILED CHECK: ..." and sets status to 1.
status=0
fail() { echo "FAILED CHECK: $*"; status=1; }
expect_rc() { [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"; }
has_line() { grep -qxF -- "$1" "$work/out.txt" || fail "no line: $1"; }
# Exit code 1 with nothing on standard output (a refused or impossible run).
expect_quiet_failure() { expect_rc 1; [ -s "$work/out.txt" ] && fail "standard output not empty"; }
count_lines() { # <pattern> <count>
    local n; n=$(grep -c -- "$1" "$work/out.txt"); [ "$n" -eq "$2" ] || fail "$n lines match $1, expected $2"
}
