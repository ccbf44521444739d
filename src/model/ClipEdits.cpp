#include "model/MusicProject.h"

#include "model/ShortDuplicateNotes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <utility>
#include <cmath>

// Clip-level edits shared by several editors: drum rendering and controller events.

void DrumPattern::renderToClip (MidiClip& clip, int ticksPerQuarter, float swing) const
{
    clip.notes.clear();

    if (rows.empty() || numSteps <= 0)
        return;

    const int step = ticksPerQuarter / 4;
    clip.lengthTick = numSteps * step;

    const int swingOffset = swing > 0.0f ? (int) std::trunc ((float) step * swing * 0.5f) : 0;

    for (const auto& row : rows)
    {
        // Never read past the fixed step array, whatever the counts say.
        const int count = juce::jmin (numSteps, row.numSteps, DrumRow::maxSteps);

        for (int i = 0; i < count; ++i)
        {
            const auto& drumStep = row.steps[(size_t) i];
            if (! drumStep.active)
                continue;

            Note note;
            note.id = createProjectId();
            note.pitch = row.pitch;
            note.startTick = i * step + ((i % 2) == 1 ? swingOffset : 0);
            note.durationTick = juce::jmax (1, step - 1);
            note.velocity = drumStep.velocity;
            note.releaseVelocity = 0;
            note.releaseAsNoteOn = false;
            note.midiOnOrder = 0;
            note.midiOffOrder = 0;
            clip.notes.push_back (std::move (note));
        }
    }
}

MidiClipEvent makeControllerEvent (int tick, int controller, int value, int channel)
{
    const int ch = juce::jlimit (1, 16, channel);

    const auto message = controller == 128
                           ? juce::MidiMessage::pitchWheel (ch, juce::jlimit (0, 16383, value))
                           : juce::MidiMessage::controllerEvent (ch, controller, juce::jlimit (0, 127, value));

    MidiClipEvent event;
    event.tick = tick;
    event.data = juce::MemoryBlock (message.getRawData(), (size_t) message.getRawDataSize());

    // Switch controllers (sustain first among them): a release sorts before the other events of
    // its tick and a press after them.
    if (controller >= 64 && controller <= 69)
        event.order = value < 64 ? -1 : 0x1000000;
    else
        event.order = 0;

    return event;
}

void MidiClip::removeControllerEvents (int controller, int fromTick, int toTick)
{
    const auto matches = [=] (const MidiClipEvent& event)
    {
        if (event.data.getSize() != 3 || event.tick < fromTick || event.tick >= toTick)
            return false;

        const auto* bytes = static_cast<const juce::uint8*> (event.data.getData());
        const int kind = bytes[0] & 0xf0;

        if (controller == 128)
            return kind == 0xe0;

        return kind == 0xb0 && (int) bytes[1] == controller;
    };

    // A list shared with a snapshot is copied only when something goes.
    const auto& events = std::as_const (midiEvents);
    if (std::none_of (events.begin(), events.end(), matches))
        return;

    auto& own = midiEvents.edit();
    own.erase (std::remove_if (own.begin(), own.end(), matches), own.end());
}

int MidiClip::removeShortDuplicateNotes (int ppq, const std::set<juce::String>* onlyIds)
{
    // A source-MIDI clip keeps its notes exactly as they came.
    if (sourceMidi)
        return 0;

    return ::removeShortDuplicateNotes (notes, ppq, onlyIds);
}
