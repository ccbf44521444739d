#pragma once

class MainComponent;

// What the ten-track group does besides the run's own steps; the defaults are the run's. A test that
// changes one makes the group take a road the editor must not take (the checks keep expecting the
// defaults' outcome).
struct ReleaseQualityTenTrackOptions
{
    int autosaveOffMinutes = 0;          // the interval of the "autosave off" tick (0 switches it off)
    int extraStateReadsInVolumeLoop = 0; // reads of track 0's instrument state among the volume updates
};

// The ten-track group's sound tracks on the editor's song, resized to count tracks (at least one;
// the first ones kept): "performance-0" onwards, each with one fixture clip, rebuilt synchronously
// and then running a PluginSoundSmoke::SoundInstrument ("performance-sampler", "Warm Piano") with a
// 1 MiB zero saved state on its instrument. Message thread.
void makeReleaseQualitySoundTracks (MainComponent& editor, int count);

// The release quality run's ten-track checks (24 to 42) on its editor, continuing from the sampler
// group: ten tracks "performance-0".."9", each with a sound instrument and a 1 MiB saved state, under
// the scheduled save (a clean project reads no state, interval 0 saves nothing, the deadline starts
// one combined save of project file and backup), a playback copy, volume and seek updates, a master
// fader gesture on the mixer workspace, mute and solo toggles, with their undo and redo; two timing
// lines. The scheduled save writes the song to its project file and one backup in the history of
// "unified-save-smoke". One "PASS "/"FAIL " line per check; verdict is cleared by a failure.
// Message thread.
void runReleaseQualityTenTrackChecks (MainComponent& editor, bool& verdict, const ReleaseQualityTenTrackOptions& options = {});
