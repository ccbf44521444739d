#include "audio/MidiTakeRecorder.h"

#include "model/MusicProject.h"

#include <algorithm>

namespace
{
MidiClip* findClip (MusicProject& project, int track, int clip)
{
    if (track < 0 || track >= (int) project.tracks.size())
        return nullptr;
    auto& clips = project.tracks[(size_t) track].clips;
    if (clip < 0 || clip >= (int) clips.size())
        return nullptr;
    return &clips[(size_t) clip];
}

// Nearest multiple of grid (> 0) for value >= 0, a tie going to the even multiple.
int roundToGrid (int value, int grid)
{
    int quotient = value / grid;
    const int remainder = value % grid;
    if (remainder * 2 > grid || (remainder * 2 == grid && (quotient % 2) != 0))
        ++quotient;
    return quotient * grid;
}

int heldKey (const juce::MidiMessage& message)
{
    const int channel = juce::jlimit (1, 16, message.getChannel());
    return (channel - 1) * 256 + (message.getNoteNumber() % 128);
}
} // namespace

void MidiTakeRecorder::begin (int trackIndex, int clipIndex, int startTick, int ppq)
{
    pendingEvents.clear();
    heldNotes.clear();
    recordedNoteIds.clear();
    targetTrack = trackIndex;
    targetClip = clipIndex;
    takeStartTick = std::max (startTick, 0);
    takePpq = std::max (ppq, 1);
    armed = true;
}

void MidiTakeRecorder::reset()
{
    armed = false;
    targetTrack = -1;
    targetClip = -1;
    takeStartTick = 0;
    pendingEvents.clear();
    heldNotes.clear();
    recordedNoteIds.clear();
}

bool MidiTakeRecorder::addMessage (MusicProject& project, const juce::MidiMessage& message, int tick)
{
    if (! armed || targetTrack < 0 || targetClip < 0)
        return false;

    const int t = std::max (tick, 0);
    const bool noteOn = message.isNoteOn (false);
    const bool noteOff = message.isNoteOff (true);

    if (noteOn || noteOff)
    {
        auto& held = heldNotes[heldKey (message)];
        if (noteOn)
        {
            if (! held.empty() && t - held.back().startTick < std::max (takePpq / 120, 1))
                return false; // a repeated trigger

            bool written = false;
            if (! held.empty())
            {
                const auto previous = held.back();
                held.pop_back();
                written = writeNote (project, targetTrack, targetClip, previous.startTick, t,
                                     previous.note, previous.velocity);
            }
            held.push_back ({ message.getNoteNumber(), juce::jlimit (1, 127, (int) message.getVelocity()), t });
            return written;
        }

        if (held.empty())
        {
            heldNotes.erase (heldKey (message));
            return false;
        }
        const auto last = held.back();
        held.pop_back();
        if (held.empty())
            heldNotes.erase (heldKey (message));
        return writeNote (project, targetTrack, targetClip, last.startTick, t, last.note, last.velocity);
    }

    if (message.isMetaEvent())
        return false;

    auto* clip = findClip (project, targetTrack, targetClip);
    if (clip == nullptr)
        return false;

    juce::MidiMessage copy (message);
    if (copy.getChannel() > 0)
    {
        const auto& instrument = project.tracks[(size_t) targetTrack].instrument;
        const bool pluginChannel = (instrument.kind == "vst3" || instrument.kind == "vst") && ! clip->sourceMidi;
        copy.setChannel (pluginChannel ? 1 : juce::jlimit (1, 16, instrument.midiChannel));
    }

    pendingEvents.push_back ({ std::max (t - clip->startTick, 0),
                               juce::MemoryBlock (copy.getRawData(), (size_t) copy.getRawDataSize()), 0 });
    return false;
}

bool MidiTakeRecorder::writeNote (MusicProject& project, int track, int clipIndex, int startTick, int endTick,
                                  int note, int velocity)
{
    auto* clip = findClip (project, track, clipIndex);
    if (clip == nullptr)
        return false;

    int relStart = std::max (startTick - clip->startTick, 0);
    int relEnd = endTick - clip->startTick;
    if (relStart >= relEnd)
        return false;

    const int length = std::max (relEnd - relStart, 1);
    if (quantizeEnabled)
    {
        const int grid = std::max (quantizeTick, 1);
        relStart = std::max (roundToGrid (relStart, grid), 0);
        relEnd = relStart + std::max (length, std::max (minDurationTick, 1));
    }

    Note written;
    written.id = createProjectId();
    written.pitch = juce::jlimit (0, 127, note);
    written.startTick = relStart;
    written.durationTick = std::max (relEnd - relStart, 1);
    written.velocity = juce::jlimit (1, 127, velocity);
    written.releaseVelocity = 0;
    written.releaseAsNoteOn = false;
    written.midiOnOrder = 0;
    written.midiOffOrder = 0;
    clip->notes.push_back (written);
    recordedNoteIds.insert (written.id);

    clip->lengthTick = std::max (clip->lengthTick, relStart + written.durationTick);
    std::stable_sort (clip->notes.begin(), clip->notes.end(), [] (const Note& a, const Note& b)
                      {
                          if (a.startTick != b.startTick)
                              return a.startTick < b.startTick;
                          if (a.pitch != b.pitch)
                              return a.pitch < b.pitch;
                          return a.id < b.id;
                      });
    return true;
}

bool MidiTakeRecorder::finish (MusicProject& project, int tick)
{
    if (! armed)
        return false;

    const int end = std::max (tick, 0);
    bool changed = false;

    for (const auto& [key, notes] : heldNotes)
        for (const auto& held : notes)
            changed = writeNote (project, targetTrack, targetClip, held.startTick, end, held.note, held.velocity) || changed;
    heldNotes.clear();

    if (auto* clip = findClip (project, targetTrack, targetClip))
    {
        if (! overdub)
        {
            const int recStart = std::max (takeStartTick - clip->startTick, 0);
            const int recEnd = end - clip->startTick;
            if (recStart < recEnd)
            {
                const auto before = clip->notes.size();
                clip->notes.erase (std::remove_if (clip->notes.begin(), clip->notes.end(), [&] (const Note& n)
                                                   {
                                                       return recordedNoteIds.count (n.id) == 0
                                                              && n.startTick < recEnd
                                                              && recStart < n.startTick + n.durationTick;
                                                   }),
                                   clip->notes.end());
                changed = changed || clip->notes.size() != before;
            }

            const auto eventsBefore = clip->midiEvents.size();
            clip->midiEvents.erase (std::remove_if (clip->midiEvents.begin(), clip->midiEvents.end(),
                                                    [&] (const MidiClipEvent& e)
                                                    {
                                                        const int absolute = clip->startTick + e.tick;
                                                        return absolute >= takeStartTick && absolute < end;
                                                    }),
                                    clip->midiEvents.end());
            changed = changed || clip->midiEvents.size() != eventsBefore;
        }

        for (const auto& pending : pendingEvents)
        {
            MidiClipEvent event;
            event.tick = pending.tick;
            event.data = pending.bytes;
            event.order = pending.order;
            clip->midiEvents.push_back (std::move (event));
            clip->lengthTick = std::max (clip->lengthTick, pending.tick + 1);
            changed = true;
        }
        std::stable_sort (clip->midiEvents.begin(), clip->midiEvents.end(),
                          [] (const MidiClipEvent& a, const MidiClipEvent& b) { return a.tick < b.tick; });

        if (! clip->sourceMidi)
        {
            // Only notes of earlier takes may go; this take's notes all stay.
            std::set<juce::String> others;
            for (const auto& n : clip->notes)
                if (recordedNoteIds.count (n.id) == 0)
                    others.insert (n.id);
            if (clip->removeShortDuplicateNotes (project.ppq, &others) > 0)
                changed = true;
        }
    }

    armed = false;
    pendingEvents.clear();
    recordedNoteIds.clear();
    return changed;
}
