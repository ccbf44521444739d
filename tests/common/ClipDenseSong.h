#pragma once

#include "model/MusicProject.h"

#include <random>

namespace velmora::test
{
// A song of many short clips, the shape that big songs have: 8 built-in-synth tracks (one of them
// drums) of 1-bar clips with random notes, some clips overlapping the next, some muted, one empty,
// one source-MIDI clip with its own events, a track whose clips are out of time order, and every
// track effect switched on (EQ, compressor, delay, reverb). Fixed by its
// seed, so that renders of it can be compared with digests taken once.
inline MusicProject clipDenseSong (int bars = 12)
{
    std::mt19937 rng (149);
    const auto random = [&rng] (int n) { return (int) (rng() % (unsigned) n); };

    MusicProject song;
    song.clear();
    song.tracks.clear();
    song.tempoBpm = 132.0f;

    for (int t = 0; t < 8; ++t)
    {
        Track track;
        track.id = "track-" + juce::String (t);
        track.name = "Track " + juce::String (t + 1);
        track.instrument.gmProgram = (t * 11) % 96;
        if (t == 7)
        {
            track.role = "drums";
            track.instrument.midiChannel = 10;
        }
        track.volume = 0.6f + 0.05f * (float) t;
        track.pan = -0.6f + 0.15f * (float) t;
        track.eq.eqEnabled = true;
        track.eq.midGainDb = 3.0f;
        track.comp.enabled = true;
        track.comp.thresholdDb = -18.0f;
        track.delay.enabled = true;
        track.delay.timeMs = 180.0f + 20.0f * (float) t;
        track.reverb.enabled = true;
        track.reverb.roomSize = 0.4f;

        for (int b = 0; b < bars; ++b)
        {
            MidiClip clip;
            clip.id = "clip-" + juce::String (t) + "-" + juce::String (b);
            // Track 5 lists its clips from the last bar to the first.
            clip.startTick = (t == 5 ? bars - 1 - b : b) * 1920;
            clip.lengthTick = 1920;
            const int count = (t == 3 && b == 4) ? 0 : 6 + random (10);
            for (int n = 0; n < count; ++n)
            {
                Note note;
                note.id = "n-" + juce::String (t) + "-" + juce::String (b) + "-" + juce::String (n);
                note.pitch = (t == 7 ? 35 : 40) + random (t == 7 ? 12 : 40);
                note.startTick = random (1920);
                // Every fifth clip reaches into the next bar.
                note.durationTick = 1 + random (b % 5 == 2 ? 2400 : 700);
                note.velocity = 30 + random (97);
                clip.notes.push_back (note);
            }
            clip.clipMuted = t == 2 && b % 4 == 1;
            track.clips.push_back (std::move (clip));
        }

        if (t == 6)
        {
            auto& clip = track.clips[1];
            clip.sourceMidi = true;
            MidiClipEvent modulation;
            modulation.tick = 240;
            const juce::uint8 bytes[] { 0xb0, 0x01, 0x40 };
            modulation.data = juce::MemoryBlock (bytes, sizeof (bytes));
            clip.midiEvents.push_back (modulation);
        }
        song.tracks.push_back (std::move (track));
    }

    song.tabs.clear();
    song.normaliseTabs();
    song.clearUndoHistory();
    return song;
}
} // namespace velmora::test
