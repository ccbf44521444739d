#pragma once

class MainComponent;

// "--fix4-smoke": two runners on one windowless editor, each printing form B lines.
//
// The export dialog's format settings: legacy settings naming MP3 without a defaults version open
// as MP3 with the bitrate selector inside the dialog, are migrated, refuse 96 kHz for MP3 (48 kHz
// instead) and read back as MP3 in a second dialog. Leaves the migrated settings behind.
bool runExportFormatMigrationSmoke (MainComponent& editor);

// The assistant's rename_track and rescan_plugins tools on a two-tab fixture song that replaces the
// editor's song: schemas, rename with readback and undo, refusals (blank name, a track of another
// tab), the system prompt, a rescan finishing in the process, and the fixture instrument A copied
// into a new scan folder of the application-data folder found (with its sounds) while the host
// runs. Prints "Prompt fixture characters: <n>" and "Scan status: <text>" after their checks.
bool runFix4Smoke (MainComponent& editor);
