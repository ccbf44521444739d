#!/bin/bash
# Runs "--fix4-smoke" in a fresh scratch folder (working folder, HOME, application data "app") and
# checks one case.
#
# run-fix4-smoke.sh <executable> <build folder> <case>
#   fixture     the working folder links "build" to the build folder, where fixture A lies
#   no-fixture  no "build" link: the fixture cannot be installed, and the run ends there
#   no-appdata  VELMORA_APPDATA empty: exit 2, nothing printed
exe=$1 build=$2 case=$3
. "$(dirname "$0")/scripted-run.sh"
scratch_folder
case "$case" in
    fixture) ln -s "$(cd "$build" && pwd)" "$work/build" ;;
    no-fixture) ;;
    no-appdata) appdata="" ;;
    *) echo "unknown case $case"; exit 1 ;;
esac

cd "$work" || exit 1
HOME="$work" VELMORA_APPDATA="$appdata" "$exe" --fix4-smoke > "$work/out.txt" 2> "$work/err.txt"
rc=$?
cat "$work/out.txt"
settings="$work/app/Velmora.settings"
case "$case" in
    fixture)
        expect_rc 0
        count_lines "^FAIL" 0
        has_line "PASS MP3 selector, bitrate layout, legacy migration and reopen"
        count_lines "^PASS installed fixture exposes real searchable sounds$" 1
        has_line "PASS new VST discovered without restarting host"
        count_lines "^Prompt fixture characters: [1-9][0-9]*$" 1
        count_lines "^Scan status: " 1
        has_line "PASS added folder joins the host's search folders"
        # The optional product is absent here: its check says so.
        has_line "SKIP BBC Symphony Orchestra reports private sound browser: the instrument is not installed"
        count_lines "^\(PASS\|FAIL\) BBC Symphony Orchestra" 0
        grep -qF '<VALUE name="export.formatId" val="3"/>' "$settings" || fail "export.formatId is not 3"
        grep -qF '<VALUE name="export.defaultsVersion" val="2"/>' "$settings" || fail "export.defaultsVersion is not 2"
        # The only scan folder added is the installation folder inside the application data.
        grep -qE "<VALUE name=\"plugins.vstFolders\" val=\"$work/app/new-plugin-[0-9a-f]{32}\"/>" "$settings" \
            || fail "scan folders: $(grep vstFolders "$settings")"
        [ -d "$(ls -d "$work"/app/new-plugin-*/"Zerv Parameter Fixture.vst3")" ] || fail "no installed bundle" ;;
    no-fixture)
        expect_rc 1
        count_lines "^FAIL set-up: cannot install .*Zerv Parameter Fixture.vst3 into the new folder$" 1
        count_lines "new VST discovered" 0
        count_lines "installed fixture exposes" 0
        has_line "PASS MP3 selector, bitrate layout, legacy migration and reopen" ;;
    no-appdata)
        expect_rc 2
        [ -s "$work/out.txt" ] && fail "standard output not empty"
        [ -s "$work/err.txt" ] && fail "standard error not empty: $(cat "$work/err.txt")" ;;
esac
[ "$status" -eq 0 ] || { echo "standard error:"; cat "$work/err.txt"; }
exit $status
