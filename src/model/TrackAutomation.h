#pragma once

struct Track;

// The mixer values a track's automation lanes give at a tick. A parameter is set only when the
// track has a lane of it with at least one point; otherwise the caller keeps its own value.
struct TrackAutomationValues
{
    bool hasVolume = false;
    float volume = 1.0f; // 0 .. 1
    bool hasPan = false;
    float pan = 0.0f; // -1 (left) .. 1 (right); lanes store it as 0 .. 1
};

// The one rule the live engine and the export follow. Lanes are read while the track's read switch
// is on and the transport rolls (an export always rolls); otherwise a laned parameter holds the
// track's own value. When several lanes name a parameter, the last one with points wins.
// Allocates nothing: safe on the audio thread.
TrackAutomationValues trackAutomationAt (const Track& track, int tick, bool rolling) noexcept;
