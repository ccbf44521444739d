#include "selftest/PromoCapture.h"

#include <juce_audio_basics/juce_audio_basics.h>

Track makePromoPedalPianoTrack (int ppq)
{
    static constexpr int chords[4][4] = { { 48, 55, 60, 64 }, { 45, 52, 57, 60 }, { 41, 48, 53, 57 }, { 43, 50, 55, 59 } };

    Track track;
    track.id = "promo-piano";
    track.name = "Piano";
    MidiClip clip;
    clip.startTick = 0;
    clip.lengthTick = 32 * ppq;

    const int fadeSpan = 4 * ppq - ppq / 4;
    for (int bar = 0; bar < 8; ++bar)
    {
        const int barStart = bar * 4 * ppq;
        for (int step = 0; step < 8; ++step)
        {
            Note note;
            note.pitch = chords[bar % 4][step % 4] + (step >= 4 ? 12 : 0);
            note.startTick = barStart + step * (ppq / 2);
            note.durationTick = ppq / 2;
            note.velocity = step == 0 ? 86 : (5 * step) % 17 + 62;
            clip.notes.push_back (note);
        }

        const auto pedal = [&clip] (int tick, int value)
        {
            const auto message = juce::MidiMessage::controllerEvent (1, 64, value);
            MidiClipEvent event;
            event.tick = tick;
            event.data = MidiEventBytes (message.getRawData(), (size_t) message.getRawDataSize());
            clip.midiEvents.push_back (event);
        };
        pedal (barStart, 0);
        pedal (barStart + ppq / 8, 127);
        for (int k = 1; k <= 12; ++k)
            pedal (barStart + ppq / 8 + (k * fadeSpan) / 12, 127 - 5 * k);
    }
    track.clips.edit().push_back (clip);
    return track;
}
