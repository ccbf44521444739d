// Live MIDI input routing and the external General MIDI output of the device callback. Audio
// thread: fixed tables, messages built in place, only tried locks.

#include "audio/LiveMidiRouting.h"

#include "audio/AudioEngine.h"
#include "audio/MidiEngine.h"
#include "audio/TrackMidiMessages.h"

#include "model/MusicProject.h"

#include <cmath>

LiveMidiRouter::LiveMidiRouter() : heldNoteOwners (std::make_unique<std::array<std::array<NoteOwners, 128>, 16>>())
{
    releaseAll();
    resetControllerCache();
    assignedChannel.fill (1);
    externalMidi.ensureSize (8192);
}

void LiveMidiRouter::noteOn (int channel, int note, juce::uint64 owner) noexcept
{
    auto& entry = (*heldNoteOwners)[(size_t) channel - 1][(size_t) note];
    if (entry.count >= maxOwnersPerNote)
        entry.owners[(size_t) maxOwnersPerNote - 1] = owner;
    else
        entry.owners[(size_t) entry.count++] = owner;
}

juce::uint64 LiveMidiRouter::noteOff (int channel, int note, bool& hadOwner) noexcept
{
    auto& entry = (*heldNoteOwners)[(size_t) channel - 1][(size_t) note];
    hadOwner = entry.count > 0;
    if (! hadOwner)
        return 0;

    const auto owner = entry.owners[0];
    for (int i = 1; i < entry.count; ++i)
        entry.owners[(size_t) i - 1] = entry.owners[(size_t) i];
    --entry.count;
    return owner;
}

int LiveMidiRouter::heldCount (int channel, int note) const noexcept
{
    return (*heldNoteOwners)[(size_t) channel - 1][(size_t) note].count;
}

void LiveMidiRouter::releaseAll() noexcept
{
    for (auto& channel : *heldNoteOwners)
        for (auto& note : channel)
            note.count = 0;
    sustainOwners.fill (0);
}

void LiveMidiRouter::resetControllerCache() noexcept
{
    for (auto& entry : externalControllerCache)
        entry.fill (-1);
}

//==============================================================================
namespace
{
// Audio thread: the instrument lock is only tried, never waited for.
bool hasLoadedInstrument (TrackProcessor& processor)
{
    return processor.hasInstrumentPluginNow();
}

int toMidiValue (double value) noexcept
{
    return juce::jlimit (0, 127, (int) std::lround (value));
}
} // namespace

void AudioEngine::routeLiveMidi (int release)
{
    auto& router = *liveMidiRouter;
    if (release == 1 || release == 2)
        router.releaseAll();

    if (liveMidi.isEmpty())
        return;

    const auto target = midiInputTarget;
    const auto targetValid = target >= 0 && target < (int) trackProcessors.size() && target < (int) trackMidi.size()
                             && isTrackActive (target);
    const auto targetOwner = targetValid ? LiveMidiRouter::ownerHash (trackProcessors[(size_t) target]->trackId) : 0;

    const auto findOwner = [this] (juce::uint64 owner)
    {
        for (size_t i = 0; i < trackProcessors.size(); ++i)
            if (LiveMidiRouter::ownerHash (trackProcessors[i]->trackId) == owner)
                return (int) i;
        return -1;
    };

    for (const auto metadata : liveMidi)
    {
        // SysEx has no channel and no owner: it goes to the input target as raw bytes (a MidiMessage
        // of it would allocate).
        if (metadata.numBytes > 3)
        {
            if (targetValid)
                trackMidi[(size_t) target].addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
            continue;
        }

        auto message = metadata.getMessage();
        const auto channel = message.getChannel() > 0 ? juce::jlimit (1, 16, message.getChannel()) : 1;
        auto destination = targetValid ? target : -1;

        if (message.isNoteOn())
        {
            router.noteOn (channel, message.getNoteNumber(), targetOwner);
        }
        else if (message.isNoteOff())
        {
            bool hadOwner = false;
            const auto owner = router.noteOff (channel, message.getNoteNumber(), hadOwner);
            if (hadOwner)
                destination = owner != 0 ? findOwner (owner) : -1;
        }
        else if (message.isControllerOfType (64))
        {
            if (message.getControllerValue() < 64)
            {
                const auto owner = router.sustainOwner (channel);
                if (owner != 0)
                {
                    destination = findOwner (owner);
                    router.setSustainOwner (channel, 0);
                }
            }
            else
            {
                router.setSustainOwner (channel, targetValid ? targetOwner : 0);
            }
        }

        if (destination < 0 || destination >= (int) trackMidi.size())
            continue;

        auto& processor = *trackProcessors[(size_t) destination];
        if (message.getChannel() > 0 && hasLoadedInstrument (processor))
            message.setChannel (midiInputChannel);
        trackMidi[(size_t) destination].addEvent (message, metadata.samplePosition);
    }
}

void AudioEngine::sendExternalMidi (int release, int numSamples)
{
    auto& router = *liveMidiRouter;
    if (midiEngine == nullptr || ! midiEngine->isOutputOpen())
    {
        router.resetControllerCache();
        return;
    }

    router.externalMidi.clear();
    if (release == 1 || release == 2)
    {
        for (int ch = 1; ch <= 16; ++ch)
        {
            router.externalMidi.addEvent (juce::MidiMessage::controllerEvent (ch, 123, 0), 0);
            if (release == 2)
                router.externalMidi.addEvent (juce::MidiMessage::controllerEvent (ch, 120, 0), 0);
        }
    }

    // The snapshot is only tried; when it is busy the previous channel assignment is reused and
    // this block sends its messages without the controller folding.
    const juce::ScopedTryLock lock (snapshotLock);
    const MusicProject* project = lock.isLocked() && hasSnapshot ? snapshots[snapshotIndex].get() : nullptr;
    const auto trackCount = project != nullptr ? (int) project->tracks.size() : 0;

    const auto isBuiltIn = [] (TrackProcessor& p) { return p.usesBuiltInSynth && ! hasLoadedInstrument (p); };

    if (project != nullptr)
    {
        BuiltInChannelCycle cycle;
        for (int i = 0; i < (int) trackProcessors.size() && i < LiveMidiRouter::cachedTracks; ++i)
            if (isBuiltIn (*trackProcessors[(size_t) i]))
                router.assignedChannel[(size_t) i] = cycle.next (i < trackCount && project->tracks[(size_t) i].instrument.midiChannel == 10);
    }

    bool anySolo = false;
    for (size_t i = 0; i < trackProcessors.size(); ++i)
        anySolo = anySolo || (isTrackActive ((int) i) && trackProcessors[i]->soloed);

    const auto volumeOverride = masterChain.volumeOverride.load();
    const auto masterVolume = volumeOverride >= 0.0f ? volumeOverride
                              : project != nullptr ? project->masterVolume
                                                   : 1.0f;

    for (int i = 0; i < (int) trackProcessors.size(); ++i)
    {
        auto& processor = *trackProcessors[(size_t) i];
        const auto active = isTrackActive (i);
        const auto sounds = active && ! processor.muted && (! anySolo || processor.soloed);
        if (! isBuiltIn (processor))
            continue;

        std::array<int, 4>* cache = nullptr;
        int outChannel = 1;
        if (i < LiveMidiRouter::cachedTracks)
        {
            outChannel = router.assignedChannel[(size_t) i];
            if (i < trackCount)
            {
                cache = &router.externalControllerCache[(size_t) i];
                const auto& track = project->tracks[(size_t) i];
                if ((*cache)[0] < 0)
                {
                    (*cache)[0] = juce::jlimit (0, 127, track.midiVolume);
                    (*cache)[1] = juce::jlimit (0, 127, track.midiPan);
                }
            }
        }

        const auto g = std::sqrt (juce::jlimit (0.0f, 1.0f, masterVolume * processor.volume.load()));
        const auto panOffset = processor.pan.load() * 63.0;

        if (i < (int) trackMidi.size())
        {
            for (const auto metadata : trackMidi[(size_t) i])
            {
                const auto position = juce::jlimit (0, juce::jmax (0, numSamples - 1), metadata.samplePosition);
                if (metadata.numBytes > 3)
                {
                    // SysEx passes unchanged, as raw bytes (no allocation).
                    router.externalMidi.addEvent (metadata.data, metadata.numBytes, position);
                    continue;
                }

                auto message = metadata.getMessage();
                if (message.getChannel() > 0)
                    message.setChannel (outChannel);

                if (cache != nullptr && message.isControllerOfType (7))
                {
                    (*cache)[0] = message.getControllerValue();
                    (*cache)[2] = toMidiValue ((*cache)[0] * g);
                    message = juce::MidiMessage::controllerEvent (outChannel, 7, (*cache)[2]);
                }
                else if (cache != nullptr && message.isControllerOfType (10))
                {
                    (*cache)[1] = message.getControllerValue();
                    (*cache)[3] = toMidiValue ((*cache)[1] + panOffset);
                    message = juce::MidiMessage::controllerEvent (outChannel, 10, (*cache)[3]);
                }
                else if (message.isNoteOn() && ! sounds)
                {
                    continue;
                }

                router.externalMidi.addEvent (message, position);
            }
        }

        if (active && cache != nullptr)
        {
            const auto volumeValue = toMidiValue ((*cache)[0] * g);
            if (volumeValue != (*cache)[2])
            {
                router.externalMidi.addEvent (juce::MidiMessage::controllerEvent (outChannel, 7, volumeValue), 0);
                (*cache)[2] = volumeValue;
            }
            const auto panValue = toMidiValue ((*cache)[1] + panOffset);
            if (panValue != (*cache)[3])
            {
                router.externalMidi.addEvent (juce::MidiMessage::controllerEvent (outChannel, 10, panValue), 0);
                (*cache)[3] = panValue;
            }
        }
    }

    if (! router.externalMidi.isEmpty())
        midiEngine->sendBlockToOutput (router.externalMidi, sampleRate, callbackStartMs);
}
